#!/usr/bin/env bash
# Fetches a Debian package without installing it (apt-get download, then
# dpkg -x) into DIR, kept across runs. Exit 0 when DIR holds the package's
# files; exit 1 with the reason on stdout when it cannot be had.
# Usage: fetch_deb.sh PACKAGE DIR
set -u
pkg=$1 dir=$2
[ -f "$dir/.fetched" ] && exit 0
if ! command -v apt-get >/dev/null || ! command -v dpkg >/dev/null; then
  echo "apt-get or dpkg missing"
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
if ! (cd "$tmp" && apt-get download -q "$pkg" >log 2>&1); then
  echo "apt-get download $pkg failed: $(grep -m1 '^E:' "$tmp/log" || tail -1 "$tmp/log")"
  exit 1
fi
rm -rf "$dir"
mkdir -p "$dir"
dpkg -x "$tmp"/*.deb "$dir" || { echo "dpkg -x failed for $pkg"; exit 1; }
touch "$dir/.fetched"
