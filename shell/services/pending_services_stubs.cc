// TEMPORARY weak stand-ins for routines of other areas that the services
// call (see pending_services_deps.h); the real definitions replace them.
#include "shell/services/pending_services_deps.h"

