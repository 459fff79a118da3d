#!/usr/bin/env bash
# Runs a Windows program of a build tree under Wine, on an Xvfb of its own (the test suite's
# CMAKE_CROSSCOMPILING_EMULATOR). One session per build tree and test run: the first call makes a
# scratch Wine prefix in <build>/wine-session, starts an Xvfb and a persistent wineserver, and
# later calls reuse them; `wine-run.sh --end <build>` ends the session and removes the prefix.
#   tools/wine-run.sh build/windows-cross/tests/windows/veltrane_windows_tests.exe --gtest_filter=...
set -euo pipefail

session_of() { echo "$(cd "$1" && pwd)/wine-session"; }

if [ "${1:-}" = "--end" ]; then
  session=$(session_of "$2")
  [ -d "$session" ] || exit 0
  if [ -d "$session/prefix" ]; then
    WINEPREFIX="$session/prefix" wineserver -k 2>/dev/null || true
  fi
  if [ -f "$session/xvfb.pid" ]; then
    kill "$(cat "$session/xvfb.pid")" 2>/dev/null || true
  fi
  rm -rf "$session"
  exit 0
fi

program=$1
shift
# The build tree is the nearest folder above the program with a CMakeCache.txt.
build=$(cd "$(dirname "$program")" && pwd)
while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do
  build=$(dirname "$build")
done
[ -f "$build/CMakeCache.txt" ] || { echo "wine-run: $program is not in a build tree" >&2; exit 2; }
session=$(session_of "$build")
mkdir -p "$session"

export WINEPREFIX="$session/prefix" WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
(
  flock 9
  # A session left by an interrupted run whose Xvfb is gone (or a zombie) starts afresh.
  xvfb_state=$(awk '{ print $3 }' "/proc/$(cat "$session/xvfb.pid" 2>/dev/null)/stat" 2>/dev/null || true)
  if [ -f "$session/ready" ] && { [ -z "$xvfb_state" ] || [ "$xvfb_state" = Z ]; }; then
    wineserver -k 2>/dev/null || true
    rm -rf "$session/ready" "$session/prefix"
  fi
  if [ ! -f "$session/ready" ]; then
    : >"$session/display"
    # Neither it nor the wineserver may keep the lock's descriptor: it would never be released.
    setsid Xvfb -displayfd 8 -screen 0 1280x1024x24 -nolisten tcp 8>"$session/display" 9>&- \
      </dev/null >/dev/null 2>&1 &
    echo $! >"$session/xvfb.pid"
    for _ in $(seq 100); do
      [ -s "$session/display" ] && break
      sleep 0.05
    done
    [ -s "$session/display" ] || { echo "wine-run: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(tr -d '\n' <"$session/display")"
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    # A crash must end the program, not open winedbg's dialog.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 9>&-
    wineserver -w
    # Kept running until --end: each program then starts in a few hundredths of a second.
    setsid wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
    touch "$session/ready"
  fi
) 9>"$session/lock"
export DISPLAY=":$(tr -d '\n' <"$session/display")"
# Wine's own processes that the program starts (services, the desktop) outlive it and would hold
# the caller's pipes open: the program writes to files, copied out when it ends.
output=$(mktemp "$session/output.XXXXXX")
errors=$(mktemp "$session/errors.XXXXXX")
status=0
wine "$program" "$@" </dev/null >"$output" 2>"$errors" 9>&- || status=$?
cat "$output"
cat "$errors" >&2
rm -f "$output" "$errors"
exit "$status"
