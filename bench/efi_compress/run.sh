#!/bin/sh
# Builds a 16 MiB mixed corpus from this machine's /usr (text, binaries,
# zeros) in build/bench-efi-compress/ and runs the comparison on it.
set -e
cd "$(dirname "$0")/../.."
out=build/bench-efi-compress
mkdir -p "$out"
find /usr/include -name '*.h' -type f | sort | xargs cat | head -c 6291456 > "$out/text-6M"
find /usr/bin -type f -size +100k | sort | head -40 | xargs cat | head -c 6291456 > "$out/binaries-6M"
head -c 2097152 /dev/zero > "$out/zeros-2M"
find /usr/share -name '*.png' -type f | sort | xargs cat 2>/dev/null | head -c 2097152 > "$out/png-2M"
ninja -C build/host bench_efi_compress >/dev/null
exec build/bin/bench/bench_efi_compress "$out/text-6M" "$out/binaries-6M" "$out/zeros-2M" "$out/png-2M"
