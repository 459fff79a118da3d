#!/usr/bin/env bash
# The editor without a host scale on a 144-dpi desktop: the run's Wine prefix gets LogPixels 144
# (what Windows' display settings write for 150 %), the window test that follows the desktop's
# DPI runs against it, and the setting goes back to 96 whatever happens.
#   desktop_dpi_test.sh <wine-run.sh> <veltrane_windows_tests.exe>
set -euo pipefail
run=$1
tests=$2
build=$(cd "$(dirname "$tests")" && pwd)
while [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
"$run" "$tests" --gtest_list_tests >/dev/null # starts the session
fonts='HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'
log_pixels() {
  WINEPREFIX="$build/wine-session/prefix" WINEDEBUG=-all \
    wine reg add "$fonts" /v LogPixels /t REG_DWORD /d "$1" /f </dev/null >/dev/null 2>&1
}
trap 'log_pixels 96' EXIT
log_pixels 144
VELTRANE_TEST_DESKTOP_DPI=144 "$run" "$tests" --gtest_filter='Win32Editor.WithoutAHostScaleTheWindowsDpiSetsTheScale'
