#!/bin/sh
# start: makes the Wine prefix that WINEPREFIX names, if it is new, and keeps
# one wineserver running for the tests that follow, so that each run of a
# Windows program takes a fraction of a second rather than Wine's start-up;
# stop: ends it, and with it Wine's background processes. Their output goes
# nowhere: an inherited pipe would keep CTest waiting.
set -e
case $1 in
  start)
    mkdir -p "$WINEPREFIX"
    # Fails when one already runs for this prefix (an earlier run's): that one serves.
    wineserver -p </dev/null >/dev/null 2>&1 || true
    # A new prefix is filled in once (about 20 s), without the .NET and HTML
    # engines, which nothing here needs.
    WINEDLLOVERRIDES='mscoree,mshtml=' wineboot --init </dev/null >/dev/null 2>&1 ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2 ;;
esac
