#!/usr/bin/env bash
# Runs the U-Boot suites: each directory under tests/uboot/suites/ boots one
# AArch64 image on U-Boot's UEFI under qemu-system-aarch64 and compares the
# image's serial transcript with the suite's expected one (README.md there).
#
#   run-suites.sh [--regen] [-j JOBS] [SUITE...]
#     --regen   write each suite's expected transcript from this run instead
#               of comparing (a run that fails or times out writes nothing)
#     -j JOBS   qemu runs at a time (default: UBOOT_JOBS, else the CPU count)
# Environment: BUILD (default: the tree's build/), UBOOT_BIN, QEMU.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
uboot_bin=${UBOOT_BIN:-/usr/lib/u-boot/qemu_arm64/u-boot.bin}
qemu=${QEMU:-qemu-system-aarch64}
python=${PYTHON:-$( [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3 )}

regen=0 jobs=${UBOOT_JOBS:-$(nproc 2>/dev/null || echo 2)} wanted=()
while [ $# -gt 0 ]; do
  case $1 in
    --regen) regen=1 ;;
    -j) shift; jobs=${1:-}; [ -n "$jobs" ] || { echo "uboot: -j wants a number" >&2; exit 2; } ;;
    -j*) jobs=${1#-j} ;;
    -h|--help) sed -n '2,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "uboot: unknown option $1" >&2; exit 2 ;;
    *) wanted+=("$1") ;;
  esac
  shift
done
case $jobs in ''|*[!0-9]*|0) echo "uboot: -j wants a positive number" >&2; exit 2 ;; esac

work=$(mktemp -d "${TMPDIR:-/tmp}/uboot-suites.XXXXXX") || exit 2
declare -A pid_suite=() started_at=() cases_suite=()
passed=0 failed=() skipped=0
stop_all() {
  local pid
  for pid in "${!pid_suite[@]}" ${harness_pid:+"$harness_pid"}; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The harness's own checks need no qemu; mostly waiting on stand-ins for
# qemu, they run beside the suites.
"$python" -B "$here/lib/test_harness.py" >"$work/harness.log" 2>&1 &
harness_pid=$! harness_status=""
# Waits for the harness's checks; false, with their output, when they failed.
harness_passed() {
  if [ -z "$harness_status" ]; then
    wait "$harness_pid"
    harness_status=$?
  fi
  harness_pid=""
  [ "$harness_status" -eq 0 ] && return
  echo "uboot: the harness's own checks failed:"
  sed 's/^/    /' "$work/harness.log"
  return 1
}

if ! command -v "$qemu" >/dev/null || [ ! -f "$uboot_bin" ] ||
   ! command -v mcopy >/dev/null || ! command -v mmd >/dev/null ||
   ! PATH=$PATH:/usr/sbin:/sbin command -v mkfs.fat >/dev/null; then
  echo "uboot: qemu-system-aarch64 or u-boot missing: skipping (run make test as root to install)"
  harness_passed || exit 1
  exit 0
fi

suites=()
if [ ${#wanted[@]} -gt 0 ]; then
  for name in "${wanted[@]}"; do
    name=${name%/}
    name=${name##*/}
    [ -f "$here/suites/$name/suite.conf" ] || { echo "uboot: no suite $name" >&2; exit 2; }
    suites+=("$name")
  done
else
  for conf in "$here"/suites/*/suite.conf; do
    [ -f "$conf" ] || continue
    name=${conf%/suite.conf}
    suites+=("${name##*/}")
  done
fi


# Reads one key of a suite.conf ("key=value" lines, '#' comments).
conf_get() { # file key default
  local line value=$3
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in "$2="*) value=${line#*=} ;; esac
  done <"$1"
  printf '%s' "$value"
}

# Every value of a key that may be repeated, one a line.
conf_all() { # file key
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in "$2="*) printf '%s\n' "${line#*=}" ;; esac
  done <"$1"
}

# True when the image holds TEXT, as UCS-2 or as UTF-8.
image_holds() { # image text
  "$python" -c '
import sys
data = open(sys.argv[1], "rb").read()
text = sys.argv[2]
sys.exit(0 if text.encode("utf-16-le") in data or text.encode() in data else 1)
' "$1" "$2"
}

fail_suite() { # name message
  echo "uboot: $1: FAILED: $2"
  failed+=("$1")
}

# Starts one suite's run in the background, or settles it at once.
start_suite() { # name
  local name=$1 dir=$here/suites/$1 out=$work/$1 conf image requires opts=() value
  conf=$dir/suite.conf
  mkdir -p "$out"
  image=$(conf_get "$conf" image "")
  [ -n "$image" ] || { fail_suite "$name" "suite.conf names no image"; return; }
  if [ ! -f "$build/$image" ]; then
    fail_suite "$name" "$build/$image is not built (run make)"
    return
  fi
  requires=$(conf_get "$conf" requires "")
  if [ -n "$requires" ] && ! image_holds "$build/$image" "$requires"; then
    echo "uboot: $name: skipped: $image does not hold \"$requires\" yet"
    skipped=$((skipped + 1))
    return
  fi
  if [ -n "$(conf_get "$conf" cases "")" ]; then
    # Cases of the emulator's system tests: their expected transcripts are
    # theirs, so --regen leaves them alone.
    if [ "$regen" -eq 1 ]; then
      echo "uboot: $name: skipped: its cases' transcripts are the system tests' own"
      skipped=$((skipped + 1))
      return
    fi
    UBOOT_BIN=$uboot_bin QEMU=$qemu PYTHON=$python BUILD=$build \
      "$python" -B "$here/lib/system_cases.py" -j "$case_jobs" "$dir" >"$out/stdout" 2>"$out/stderr" &
    pid_suite[$!]=$name
    started_at[$name]=$EPOCHREALTIME
    cases_suite[$name]=1
    return
  fi
  if [ "$regen" -eq 0 ] && [ ! -f "$dir/expected" ]; then
    fail_suite "$name" "no expected transcript (make one with --regen)"
    return
  fi
  opts=(-t "$(conf_get "$conf" timeout 60)" -T "$out/time")
  [ -f "$dir/input" ] && opts+=(-i "$dir/input")
  [ -d "$dir/disk" ] && opts+=(-d "$dir/disk")
  while IFS= read -r value; do
    [ -d "$root/$value" ] || { fail_suite "$name" "no directory $value"; return; }
    opts+=(-d "$root/$value")
  done < <(conf_all "$conf" disk_dir)
  while IFS= read -r value; do
    [ -e "$root/${value%%=*}" ] || { fail_suite "$name" "no file ${value%%=*}"; return; }
    opts+=(-f "$root/$value")
  done < <(conf_all "$conf" disk_file)
  [ "$(conf_get "$conf" input_escapes no)" = yes ] && opts+=(-e)
  value=$(conf_get "$conf" prompt "") && [ -n "$value" ] && opts+=(-p "$value")
  value=$(conf_get "$conf" load_options "") && [ -n "$value" ] && opts+=(-a "$value")
  value=$(conf_get "$conf" netdev "") && [ -n "$value" ] && opts+=(-n "$value")
  value=$(conf_get "$conf" escapes "") && [ -n "$value" ] && opts+=(-x "$value")
  value=$(conf_get "$conf" disk_mib "") && [ -n "$value" ] && opts+=(-s "$value")
  [ "$(conf_get "$conf" boot_volume no)" = yes ] && opts+=(-B)
  value=$(conf_get "$conf" check "")
  if [ -n "$value" ]; then
    [ -x "$dir/$value" ] || { fail_suite "$name" "check $value is not an executable in the suite"; return; }
    opts+=(-o "$out/disk.img")
  fi
  UBOOT_BIN=$uboot_bin QEMU=$qemu PYTHON=$python \
    "$here/run-image.sh" "${opts[@]}" "$build/$image" >"$out/stdout" 2>"$out/stderr" &
  pid_suite[$!]=$name
  started_at[$name]=$EPOCHREALTIME
}

# Runs a suite's check (suite.conf's check=PROGRAM) on the disk its run left:
# from the tree's root, the disk image as its argument. False, with the
# check's output, when it fails; true when the suite has none.
run_check() { # name times
  local name=$1 dir=$here/suites/$1 out=$work/$1 check
  check=$(conf_get "$dir/suite.conf" check "")
  [ -n "$check" ] || return 0
  if [ ! -f "$out/disk.img" ]; then
    fail_suite "$name" "the run saved no disk for $check"
    return 1
  fi
  if (cd "$root" && "$dir/$check" "$out/disk.img") >"$out/check.log" 2>&1; then
    return 0
  fi
  fail_suite "$name" "$check finds the disk wrong ($2)"
  sed 's/^/    /' "$out/check.log"
  return 1
}

# Compares (or regenerates) one finished suite and reports it.
finish_suite() { # name status
  local name=$1 status=$2 dir=$here/suites/$1 out=$work/$1 times why
  if [ -n "${cases_suite[$name]:-}" ]; then
    cat "$out/stdout"
    sed 's/^/    ! /' "$out/stderr"
    if [ "$status" -eq 0 ]; then
      passed=$((passed + 1))
    else
      failed+=("$name")
    fi
    return
  fi
  times=$(awk -v t0="${started_at[$name]}" -v t1="$EPOCHREALTIME" -v q="$(cat "$out/time" 2>/dev/null)" \
    'BEGIN { printf "qemu %.2f s, whole run %.2f s", q, t1 - t0 }')
  # The transcript and the run's own notes (how it ended) are compared together.
  { cat "$out/stdout"
    [ -s "$out/stdout" ] && [ -n "$(tail -c1 "$out/stdout")" ] && echo
    grep '^uboot: ' "$out/stderr"; } >"$out/actual.raw"
  if [ -f "$dir/filter.sed" ]; then
    sed -E -f "$dir/filter.sed" "$out/actual.raw" >"$out/actual"
  else
    cp "$out/actual.raw" "$out/actual"
  fi
  if [ "$status" -ne 0 ]; then
    case $status in
      124) why="timed out" ;; 3) why="U-Boot did not start the image" ;;
      4) why="qemu failed" ;; 5) why="the image crashed" ;; *) why="status $status" ;;
    esac
    fail_suite "$name" "$why ($times)"
    sed 's/^/    | /' "$out/actual"
    grep -v '^uboot: ' "$out/stderr" | sed 's/^/    ! /'
    return
  fi
  if [ "$regen" -eq 1 ]; then
    run_check "$name" "$times" || return
    cp "$out/actual" "$dir/expected"
    echo "uboot: $name: expected transcript written, $(wc -l <"$dir/expected") lines ($times)"
    passed=$((passed + 1))
  elif diff -u --label "$name/expected" --label "$name/actual (U-Boot)" \
         "$dir/expected" "$out/actual" >"$out/diff"; then
    run_check "$name" "$times" || return
    echo "uboot: $name: ok ($times)"
    passed=$((passed + 1))
  else
    fail_suite "$name" "transcript differs ($times)"
    sed 's/^/    /' "$out/diff"
  fi
}

reap_one() {
  local pid status
  wait -n -p pid
  status=$?
  [ -n "${pid:-}" ] || return
  if [ "$pid" = "$harness_pid" ]; then
    harness_status=$status
    return
  fi
  local name=${pid_suite[$pid]}
  unset "pid_suite[$pid]"
  finish_suite "$name" "$status"
}

# A suite of system-test cases runs its own boots, JOBS at a time, so it runs
# alone: never more qemu runs than JOBS (an overloaded machine starves qemu,
# and a starved U-Boot or image reads the serial line late). The other
# suites, one qemu run each, go first, JOBS at a time.
case_jobs=$jobs
single=() multi=()
for name in ${suites[@]+"${suites[@]}"}; do
  if [ -n "$(conf_get "$here/suites/$name/suite.conf" cases "")" ]; then
    multi+=("$name")
  else
    single+=("$name")
  fi
done
[ "$jobs" -le ${#single[@]} ] || jobs=${#single[@]}
[ "$jobs" -ge 1 ] || jobs=1

began=$EPOCHREALTIME
for name in ${single[@]+"${single[@]}"}; do
  while [ ${#pid_suite[@]} -ge "$jobs" ]; do reap_one; done
  start_suite "$name"
done
while [ ${#pid_suite[@]} -gt 0 ]; do reap_one; done
for name in ${multi[@]+"${multi[@]}"}; do
  start_suite "$name"
  while [ ${#pid_suite[@]} -gt 0 ]; do reap_one; done
done

harness_passed || failed+=("the harness's own checks")
summary=$(awk -v t0="$began" -v t1="$EPOCHREALTIME" 'BEGIN { printf "%.2f", t1 - t0 }')
echo "uboot: ${#suites[@]} suites in ${summary} s ($case_jobs qemu runs at a time): $passed passed, ${#failed[@]} failed, $skipped skipped"
[ ${#failed[@]} -eq 0 ]
