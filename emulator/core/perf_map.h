// Symbols of loaded images for Linux perf. With the map enabled, every image
// the emulator places adds its functions to /tmp/perf-<pid>.map, read from
// the linker map (<image base name>.map) found in a directory an image was
// loaded from on the host; a map whose timestamp differs from the image's is
// ignored, and an image without one gets a single entry for its whole range.
#pragma once
#include <cstdint>
#include <string>

namespace emu {

void EnablePerfMap();
// A host directory to search for linker maps.
void AddSymbolDirectory(const std::string &dir);
// Called for each placed image: name as the loader knows it (a host or
// volume path, or a plain name), its base, size and the PE timestamp.
void NotePlacedImage(const std::string &name, const uint8_t *base, uint32_t size, uint32_t timeStamp);

}  // namespace emu
