// Connecting every controller of the system after new drivers arrived.
#pragma once

// ConnectController (no driver list, no remaining path, recursive) on every
// handle in handle order; stops early on an execution break.
void ConnectAllControllers();
