#!/usr/bin/env bash
# Cross-builds the processor core, the state document and their tests for arm64 (aarch64) with
# Debian's cross compiler, and runs them under qemu-aarch64. The editor, the host binding and the
# module are not built: Dear ImGui, X11 and GL would need arm64 packages from Debian's multiarch.
# The exhaustive fast-math sweeps are left out: emulated, they would take about half an hour.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --tests
cmake --preset arm64-cross >/dev/null
cmake --build build/arm64-cross -j"$(nproc)" --target veltrane_tests
ctest --preset arm64-cross -j"$(nproc)" "$@"
