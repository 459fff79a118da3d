#!/usr/bin/env bash
# Installs the Debian packages Veltrane needs, no more than asked for:
#   tools/setup-debian.sh            building the plug-in and veltrane-render (the main job)
#   tools/setup-debian.sh --bench    and the processing benchmark
#   tools/setup-debian.sh --package  and the .deb and .tar.gz packages
#   tools/setup-debian.sh --windows  and the Windows cross build, its tests under Wine and its installer
#   tools/setup-debian.sh --tests    everything: the test suite, benchmarks, packages and tools
# Idempotent: prints nothing and touches nothing when all packages are present.
set -euo pipefail

main=(
  build-essential cmake ninja-build pkg-config xxd
  libimgui-dev libstb-dev libatomic-queue-dev nlohmann-json3-dev libsndfile1-dev
  lv2-dev liblilv-dev libsoxr-dev libebur128-dev libcli11-dev
  libx11-dev libgl-dev fonts-dejavu-core
)
bench=(
  libbenchmark-dev
  # The peer the process call is measured against: the SWH Fast overdrive, hosted through lilv.
  swh-lv2 liblilv-dev
  # The editor's cost: its window on an Xvfb of its own, drawn by Mesa's llvmpipe, a drag through XTest.
  xvfb libglx-mesa0 libgl1-mesa-dri libxtst-dev
)
package=(
  dpkg-dev file
  # The manual pages of veltrane-render and veltrane-preview, made from their --help.
  help2man
)
tests=(
  libgtest-dev libgmock-dev
  libglx-mesa0 libgl1-mesa-dri xvfb libxtst-dev xauth x11-utils
  # LV2 tests: lv2info and sord_validate, and the hosts that render through the bundle (jalv on a
  # JACK server of its own).
  lilv-utils sordi ecasound lv2file jalv jackd2
  # The render tool's loudness figures checked against an independent meter (its ebur128 filter).
  ffmpeg
  clang libclang-rt-14-dev
  # The arm64 cross build (GoogleTest built from googletest's sources) and its tests under qemu.
  g++-aarch64-linux-gnu googletest qemu-user
  # The Cocoa editor built against GNUstep's AppKit and tested under Xvfb (cocoa-gnustep preset).
  libgnustep-gui-dev libgnustep-base-dev gnustep-back0.29-cairo gnustep-make gobjc++-12 xdotool
  lintian
  # Real hosts driven through their GUIs under Xvfb: Ardour (also its VST3 scanner and Lua session
  # tool), Qtractor on a JACK dummy server, and Audacity through its scripting module.
  ardour qtractor jackd2 audacity
  # A locale whose decimal separator is a comma, for reading saved states under it (generated below).
  locales
)
# The locale the state tests read numbers under.
test_locale=de_DE.UTF-8
# The Windows x86-64 build: mingw-w64's posix variant (std::thread, std::mutex), Wine to run its
# tests (the wine package gives /usr/bin/wine; wine64 alone has only /usr/lib/wine/wine64), NSIS and
# zip for the packages, dpkg-dev for apt-get source, and Xvfb for the editor's window tests.
windows=(
  g++-mingw-w64-x86-64-posix wine wine64 nsis zip dpkg-dev
  xvfb xauth xdotool libgl1-mesa-dri
)

# The arm64 cross build's module links arm64 Dear ImGui, stb, X11 and GL and takes the LV2 headers
# from Debian's multiarch.
arm64_packages=(libimgui-dev:arm64 libstb-dev:arm64 libx11-dev:arm64 libgl-dev:arm64 libopengl-dev:arm64 lv2-dev:arm64)
install_arm64_packages() {
  local p missing_arm64=() sudo=
  for p in "${arm64_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing_arm64+=("$p")
  done
  [ ${#missing_arm64[@]} -eq 0 ] && return 0
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "setup: installing ${missing_arm64[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
  fi
  $sudo apt-get update -qq >/dev/null
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing_arm64[@]}" >/dev/null
}

# Debian ships no Windows build of Dear ImGui: the Windows build compiles the same version's sources,
# from Debian's source package, unpacked here (never into the repository).
imgui_source_version=1.86+ds-1
imgui_source_dir=/usr/src/imgui-1.86+ds
want_imgui_source=0
# The first Debian archive in apt's own sources (deb822 or one-line form), security updates aside.
archive_uri() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\// && $i !~ /security/) {print $i; exit}}' \
      /etc/apt/sources.list
  fi
}
install_imgui_source() {
  [ -f "$imgui_source_dir/imgui.cpp" ] && return 0
  local sudo= list=/etc/apt/sources.list.d/debian-src.sources
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "setup: fetching the source of imgui $imgui_source_version into $imgui_source_dir" >&2
  if [ ! -f "$list" ]; then
    # The same archive that apt already takes this machine's binary packages from.
    local uri suite
    uri=$(archive_uri)
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    if [ -z "$uri" ] || [ -z "$suite" ]; then
      echo "setup: no Debian archive in apt's sources to fetch the imgui source from" >&2
      return 1
    fi
    printf '%s\n' 'Types: deb-src' "URIs: $uri" "Suites: $suite" 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | $sudo tee "$list" >/dev/null
    $sudo apt-get update -qq >/dev/null
  fi
  local scratch
  scratch=$(mktemp -d)
  (cd "$scratch" && apt-get source -qq --only-source "imgui=$imgui_source_version" >/dev/null 2>&1) ||
    { $sudo apt-get update -qq >/dev/null; (cd "$scratch" && apt-get source -qq --only-source "imgui=$imgui_source_version" >/dev/null); }
  $sudo rm -rf "$imgui_source_dir"
  $sudo mv "$scratch/imgui-1.86+ds" "$imgui_source_dir"
  rm -rf "$scratch"
}

packages=("${main[@]}")
case "${1:-}" in
  "") ;;
  --bench) packages+=("${bench[@]}") ;;
  --package) packages+=("${package[@]}") ;;
  --windows) packages+=("${windows[@]}"); want_imgui_source=1 ;;
  --tests)
    packages+=("${bench[@]}" "${package[@]}" "${tests[@]}" "${windows[@]}")
    want_imgui_source=1
    install_arm64_packages ;;
  *) echo "usage: $0 [--bench | --package | --windows | --tests]" >&2; exit 2 ;;
esac

# Installed for this machine's architecture (or for all): the arm64 copies of the multiarch
# libraries above answer to the bare name as well, and must not stand in for the native ones.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null |
      grep -qE "^install ok installed ($native|all)\$"; then
    missing+=("$p")
  fi
done

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ "$want_imgui_source" -eq 1 ]; then
  install_imgui_source
fi

# locale -a names it in lower case without the dash: de_DE.utf8.
if [ "${1:-}" = --tests ] && ! locale -a 2>/dev/null | grep -qix "${test_locale/UTF-8/utf8}"; then
  echo "setup: generating the locale $test_locale" >&2
  if ! grep -qx "$test_locale UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$test_locale UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
