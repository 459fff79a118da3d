#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (debug build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --tests
cmake --preset debug >/dev/null
cmake --build build/debug -j"$(nproc)"
ctest --preset debug -j"$(nproc)" "$@"
