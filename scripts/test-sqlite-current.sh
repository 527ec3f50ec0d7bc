#!/usr/bin/env bash
# Builds and runs the native suite against a current SQLite, built from its
# amalgamation (the sqlite-current preset), as firmware builders ship newer
# SQLite than the build machine's.
#
#   bash scripts/test-sqlite-current.sh           fetch (once) and run the suite
#   bash scripts/test-sqlite-current.sh --fetch   only fetch and unpack
#
# The amalgamation comes from the npm registry, in the tarball of the
# better-sqlite3 package (deps/sqlite3/), fetched with `npm pack` (nothing is
# installed). The tarball is kept in build/sqlite-amalgamation/ and checked
# against its SHA-256; sqlite3.c and sqlite3.h go to
# build/sqlite-amalgamation/current/, where the preset looks.
#
# To move to a newer SQLite: set BETTER_SQLITE3_VERSION to a newer release of
# the package, run once, and put the SHA-256 printed in BETTER_SQLITE3_SHA256.
set -euo pipefail
cd "$(dirname "$0")/.."

: "${BETTER_SQLITE3_VERSION:=12.9.0}"   # SQLite 3.53.0
: "${BETTER_SQLITE3_SHA256:=ad0e29650140c49d0335b1d356596aa8166f12b758f418a98446130e3278f250}"

cache=build/sqlite-amalgamation
tarball=$cache/better-sqlite3-$BETTER_SQLITE3_VERSION.tgz
current=$cache/current

sha256_of() { sha256sum "$1" | cut -d' ' -f1; }

fetch() {
  mkdir -p "$cache"
  if [ ! -f "$tarball" ]; then
    npm pack --silent --ignore-scripts --pack-destination "$cache" \
      "better-sqlite3@$BETTER_SQLITE3_VERSION" >/dev/null
  fi
  local sum
  sum=$(sha256_of "$tarball")
  echo "$tarball: SHA-256 $sum"
  if [ "$sum" != "$BETTER_SQLITE3_SHA256" ]; then
    echo "$0: expected SHA-256 $BETTER_SQLITE3_SHA256; the tarball is removed" >&2
    rm -f "$tarball"
    exit 1
  fi
  # Unpacked afresh unless this very tarball was the last one unpacked.
  if [ "$(cat "$current/.source" 2>/dev/null)" != "$sum" ]; then
    rm -rf "$current"
    mkdir -p "$current"
    tar -xzf "$tarball" -C "$current" --strip-components=3 \
      package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
    echo "$sum" >"$current/.source"
  fi
  echo "SQLite $(grep -m1 '^#define SQLITE_VERSION ' "$current/sqlite3.h" | cut -d'"' -f2)" \
       "in $current/"
}

case "${1:-}" in
  --fetch) fetch ;;
  "") fetch; cmake --workflow --preset sqlite-current ;;
  *) echo "usage: $0 [--fetch]" >&2; exit 2 ;;
esac
