#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)"
./build/release/bench/veltrane_bench --benchmark_min_time=0.2 "$@"
