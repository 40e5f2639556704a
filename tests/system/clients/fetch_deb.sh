#!/usr/bin/env bash
# Fetches a Debian package without installing it (apt-get download, then
# dpkg -x) into DIR, kept across runs. Exit 0 when DIR holds the package's
# files; exit 1 with the reason on stdout when it cannot be had.
# Usage: fetch_deb.sh PACKAGE DIR [ARCH]
# ARCH (e.g. arm64) other than the host's: the package lists of that
# architecture are fetched once into a private directory beside DIR
# (apt-get update with its own state and cache); the system's apt
# configuration is not changed.
set -u
pkg=$1 dir=$2 arch=${3:-}
[ -f "$dir/.fetched" ] && exit 0
if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  echo "apt-get or dpkg missing"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
apt_opts=()
if [ -n "$arch" ] && [ "$arch" != "$(dpkg --print-architecture)" ]; then
  state=$(dirname "$dir")/apt-$arch
  apt_opts=(-o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
            -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
  if [ ! -f "$state/.updated" ]; then
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    if ! apt-get -q "${apt_opts[@]}" update >"$tmp/log" 2>&1; then
      echo "apt-get update for $arch failed: $(grep -m1 '^E:' "$tmp/log" || tail -1 "$tmp/log")"
      exit 1
    fi
    touch "$state/.updated"
  fi
fi
if ! (cd "$tmp" && apt-get download -q "${apt_opts[@]}" "$pkg" >log 2>&1); then
  echo "apt-get download $pkg failed: $(grep -m1 '^E:' "$tmp/log" || tail -1 "$tmp/log")"
  exit 1
fi
rm -rf "$dir"
mkdir -p "$dir"
dpkg -x "$tmp"/*.deb "$dir" || { echo "dpkg -x failed for $pkg"; exit 1; }
touch "$dir/.fetched"
