#!/usr/bin/env bash
# The Windows packages in the run's Wine prefix: the zip holds the two plug-ins at its top; the
# installer, run with /S, puts the CLAP file and the VST3 bundle into the common folders and
# registers its uninstaller; the test hosts load the installed plug-ins and render the golden
# digests through them; the uninstaller, run with /S, leaves nothing behind.
#   installer_test.sh <wine-run.sh> <setup.exe> <zip> <veltrane_windows_tests.exe>
set -euo pipefail
run=$1
setup=$2
zip=$3
tests=$4
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

listing=$(zip -sf "$zip")
for entry in veltrane.clap veltrane.vst3/Contents/x86_64-win/veltrane.vst3; do
  grep -qx "  $entry" <<<"$listing" || fail "the zip lacks $entry: $listing"
done

build=$(cd "$(dirname "$setup")" && pwd)
# The session's prefix (tools/wine-run.sh starts it on first use).
"$run" "$tests" --gtest_list_tests >/dev/null
prefix="$build/wine-session/prefix"
common="$prefix/drive_c/Program Files/Common Files"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veltrane'
registered() {
  WINEPREFIX=$prefix WINEDEBUG=-all wine reg query "$key" /v QuietUninstallString </dev/null >"$build/wine-session/reg.out" 2>&1
}
wait_until() { # <seconds> <command...>: true once the command succeeds
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

"$run" "$setup" /S
[ -f "$common/CLAP/veltrane.clap" ] || fail "no CLAP file in the common CLAP folder"
[ -f "$common/VST3/veltrane.vst3/Contents/x86_64-win/veltrane.vst3" ] || fail "no VST3 bundle in the common VST3 folder"
registered || fail "no uninstaller registered under $key: $(cat "$build/wine-session/reg.out")"
grep -q 'uninstall.exe" /S' "$build/wine-session/reg.out" || fail "no quiet uninstall command: $(cat "$build/wine-session/reg.out")"

VELTRANE_TEST_CLAP_PATH='C:\Program Files\Common Files\CLAP\veltrane.clap' \
VELTRANE_TEST_VST3_BUNDLE='C:\Program Files\Common Files\VST3\veltrane.vst3' \
  "$run" "$tests" --gtest_brief=1 --gtest_filter='ModuleRenderGolden.*:ClapEntry*:Vst3Factory*' ||
  fail "the test hosts did not load and render the installed plug-ins"

uninstaller="$prefix/drive_c/Program Files/Veltrane/uninstall.exe"
[ -f "$uninstaller" ] || fail "no uninstaller at $uninstaller"
if [ -f "$uninstaller" ]; then
  # It copies itself to a temporary folder, starts that copy and returns at once.
  "$run" "$uninstaller" /S
  gone() { [ ! -e "$uninstaller" ] && [ ! -e "$common/CLAP/veltrane.clap" ] && [ ! -e "$common/VST3/veltrane.vst3" ]; }
  wait_until 30 gone || fail "files left after uninstalling"
  unregistered() { ! registered; }
  wait_until 10 unregistered || fail "the uninstaller is still registered"
  for left in "$common/CLAP" "$common/VST3" "$prefix/drive_c/Program Files/Veltrane"; do
    [ ! -e "$left" ] || fail "left behind: $left"
  done
fi
[ "$failed" -eq 0 ] && echo "installed, loaded and uninstalled silently"
exit "$failed"
