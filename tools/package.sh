#!/usr/bin/env bash
# Sets up, builds the release configuration and makes the installable packages in build/release:
# veltrane_<version>_<arch>.deb and veltrane-<version>-<arch>.tar.gz (the same tree under usr/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh --package
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" --target veltrane veltrane_lv2 veltrane-render veltrane-preview veltrane-man
(cd build/release && cpack)
