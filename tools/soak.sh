#!/usr/bin/env bash
# Soak: builds the release module and veltrane-soak, then pushes SOAK_MINUTES
# (default 60) of 48 kHz audio with automation and periodic state loads
# through one CLAP instance, reporting resident memory as it goes. Fails when
# memory keeps growing after the warm-up or an output sample goes bad.
# Not part of the test suite: it takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SOAK_BUILD_DIR:-build/release}
cmake --preset release -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target veltrane-soak
"$build/tools/soak/veltrane-soak" --minutes "${SOAK_MINUTES:-60}" "$@"
