#!/usr/bin/env bash
# Cross-builds Veltrane for arm64 (aarch64) with Debian's cross compiler and the arm64 libraries
# from Debian's multiarch, and runs its tests under qemu-aarch64. Left out (see the arm64-cross
# presets and tests/CMakeLists.txt): the editor window tests (an X server with GL under emulation),
# the tests through Ardour and the other LV2 hosts (programs of the build machine), and the
# fast-math sweeps, which emulated would take more than ten minutes each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --tests
cmake --preset arm64-cross >/dev/null
cmake --build build/arm64-cross -j"$(nproc)" --target veltrane_tests
ctest --preset arm64-cross -j"$(nproc)" "$@"
