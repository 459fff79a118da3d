#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each
# for FUZZ_SECONDS (default 60) on a scratch copy of its seed corpus plus the
# inputs that once crashed it. Any crash, sanitizer report, leak or timeout
# fails the run; the offending input is kept in tests/fuzz/regressions/<target>/
# so that it becomes part of that target's seeds.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}

declare -A max_len=(
  [state_load_fuzzer]=4096
  [value_text_fuzzer]=128
  [clap_process_fuzzer]=1024
)
# Structured inputs need some length to say anything (several blocks and
# events, a whole document): let the mutations use it from the start rather
# than growing it over minutes.
declare -A options=(
  [state_load_fuzzer]=-len_control=0
  [value_text_fuzzer]=
  [clap_process_fuzzer]=-len_control=0
)
targets=("${!max_len[@]}")
for extra in tests/fuzz/vst3_*_fuzzer.cpp; do
  [[ -e $extra ]] || continue
  name=$(basename "$extra" .cpp)
  targets+=("$name")
  max_len[$name]=4096
  options[$name]=-len_control=0
done

cmake --preset fuzz -B "$build" >/dev/null || exit 1
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" || exit 1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for target in "${targets[@]}"; do
  corpus=$scratch/$target/corpus
  artifacts=$scratch/$target/artifacts
  regressions=tests/fuzz/regressions/$target
  mkdir -p "$corpus" "$artifacts" "$regressions"
  cp tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  echo "== $target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" "$corpus" "$regressions" \
      -max_total_time="$seconds" -max_len="${max_len[$target]}" ${options[$target]} -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 >"$scratch/$target.log" 2>&1
  status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss_mb' "$scratch/$target.log"
  found=$(find "$artifacts" -type f | wc -l)
  if [[ $status -ne 0 || $found -gt 0 ]]; then
    failed=1
    echo "!! $target failed (exit $status); last lines of its log:"
    tail -n 40 "$scratch/$target.log"
    for input in "$artifacts"/*; do
      [[ -e $input ]] || continue
      cp "$input" "$regressions"/
      echo "!! kept $regressions/$(basename "$input")"
    done
  fi
done
exit $failed
