#!/usr/bin/env bash
# Cross-builds Veltrane for Windows x86-64 with Debian's mingw-w64 (posix threads), then runs its
# tests under Wine on an Xvfb of their own: the CLAP and VST3 test hosts and the editor window
# built for Windows, the module's exports and imports, and the installer. One scratch Wine prefix
# for the run (tools/wine-run.sh), removed at its end. Pass ctest arguments through, e.g. -R Editor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --windows
jobs=${JOBS:-$(nproc)}
cmake --preset windows-cross >/dev/null
cmake --build build/windows-cross -j"$jobs"
ctest --preset windows-cross -j"$jobs" "$@"
