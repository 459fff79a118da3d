#!/usr/bin/env bash
# Sets up and builds what the main job needs (the plug-in and veltrane-render, release
# configuration), installs the plug-in (~/.clap/veltrane.clap, ~/.vst3/veltrane.vst3 and
# ~/.lv2/veltrane.lv2) and renders the built-in demo signal through the installed plug-in.
# Extra arguments go to veltrane-render (e.g. --clip -6 --softness 0).
# With --bench as the first argument it builds and runs the processing benchmark instead of the render,
# then the editor's cost (its window under llvmpipe; VELTRANE_BENCH_CLAP_BASELINE names a build to
# set it against). The extra arguments then go to the processing benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--bench" ]; then
  shift
  bash tools/setup-debian.sh --bench
  cmake --preset release -DVELTRANE_BUILD_BENCH=ON >/dev/null
  cmake --build build/release -j"$(nproc)" --target veltrane_bench veltrane_editor_cost_bench
  # Five repetitions spread over the run; the ratios use each benchmark's fastest.
  ./build/release/bench/veltrane_bench --benchmark_min_time=0.2 --benchmark_min_warmup_time=0.1 \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "$@"
  echo
  exec ./build/release/bench/veltrane_editor_cost_bench
fi

bash tools/setup-debian.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" --target veltrane veltrane_lv2 veltrane-render
cmake --install build/release --component user
demo="$PWD/build/release/veltrane-demo.wav"
./build/release/veltrane-render --plugin "$HOME/.clap/veltrane.clap" -o "$demo" "$@"
echo
echo "The rendered demo is at $demo"
