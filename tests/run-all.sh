#!/usr/bin/env bash
# Runs every suite after `make all asan`: unit tests (plain and sanitized),
# fuzzers for a bounded time, the system tests in the emulator, the real-peer
# network tests (root only) and the U-Boot suites (when qemu is present; the
# U-Boot network suite as root).
# Exits nonzero when any suite fails; suites that cannot run say why.
set -u
cd "$(dirname "$0")/.."
# A fixed seed makes the bounded runs repeatable (a slower machine explores a
# prefix of the same sequence); FUZZ_SEED=0 lets libFuzzer pick one.
FUZZ_SEED=${FUZZ_SEED:-1}
JOBS=${JOBS:-$(nproc)}
failed=()
run() { # name command...
  local name=$1; shift
  echo "=== $name"
  if "$@"; then echo "--- $name: ok"; else echo "--- $name: FAILED"; failed+=("$name"); fi
}

for t in build/bin/unit_*; do
  [ -x "$t" ] && run "$(basename "$t")" "$t" --gtest_brief=1
done
for t in build/asan/bin/unit_*; do
  [ -x "$t" ] && run "asan $(basename "$t")" env ASAN_OPTIONS=detect_leaks=1 "$t" --gtest_brief=1
done

fuzz_one() { # fuzzer binary
  local f=$1 name corpus seeds
  name=$(basename "$f")
  corpus=build/asan/fuzz-corpus/$name
  seeds=tests/fuzz/seeds/${name#fuzz_}
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  "$f" -seed="$FUZZ_SEED" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
       -artifact_prefix="build/asan/$name-" \
       "${dirs[@]}" >"build/asan/$name.log" 2>&1 || { tail -40 "build/asan/$name.log"; return 1; }
}
# The fuzzers run side by side, JOBS at a time; each reports in turn. They
# are a bounded smoke run (long fuzzing stays out of this script): by
# default each gets 20 s, or less on a small machine so that all of them
# take about two minutes, but never under 5 s.
if compgen -G "build/asan/bin/fuzz/fuzz_*" >/dev/null; then
  fuzz_dir=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-status.XXXXXX")
  fuzzers=(build/asan/bin/fuzz/fuzz_*)
  if [ -z "${FUZZ_SECONDS:-}" ]; then
    rounds=$(( (${#fuzzers[@]} + JOBS - 1) / JOBS ))
    FUZZ_SECONDS=$(( 120 / rounds ))
    [ "$FUZZ_SECONDS" -gt 20 ] && FUZZ_SECONDS=20
    [ "$FUZZ_SECONDS" -lt 5 ] && FUZZ_SECONDS=5
  fi
  for f in "${fuzzers[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do wait -n 2>/dev/null || true; done
    ( fuzz_one "$f" >"$fuzz_dir/$(basename "$f").out" 2>&1; echo $? >"$fuzz_dir/$(basename "$f").rc" ) &
  done
  wait
  for f in "${fuzzers[@]}"; do
    name=$(basename "$f")
    run "$name (${FUZZ_SECONDS}s)" sh -c 'cat "$1.out"; exit "$(cat "$1.rc")"' sh "$fuzz_dir/$name"
  done
  rm -rf "$fuzz_dir"
fi

[ -f tests/system/run.py ] && run "system tests" python3 tests/system/run.py -j "$JOBS"
for s in tests/system/*/run_*.sh; do
  [ -x "$s" ] && run "system $(basename "$s")" "$s"
done
[ -x tests/net/run.sh ] && run "network tests" tests/net/run.sh
[ -x tests/net/run.sh ] && run "network tests over the driver images" env NET_SERVICES=images tests/net/run.sh
[ -x tests/uboot/run-suites.sh ] && run "U-Boot suites" tests/uboot/run-suites.sh
[ -x tests/uboot/run-network.sh ] && run "U-Boot network suite" tests/uboot/run-network.sh

echo
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
