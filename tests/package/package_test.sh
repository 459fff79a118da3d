#!/usr/bin/env bash
# The packages of a build, as a user gets them: makes the .deb and the .tar.gz with cpack, unpacks
# the .deb into a scratch root with dpkg-deb, checks its tree against the archive's, renders the
# demo through the unpacked tool and the three unpacked plug-ins, reads the manual pages and the
# copyright file, and runs lintian, which must report no error and no warning.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$scratch"/out/veltrane_*.deb)
archives=("$scratch"/out/veltrane-*.tar.gz)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
[ ${#archives[@]} -eq 1 ] && [ -f "${archives[0]}" ] || fail "expected one .tar.gz, found: ${archives[*]}"
deb=${debs[0]}

root=$scratch/root
dpkg-deb -x "$deb" "$root"
# Files (f) and links (l): one copy of the module, which the CLAP and VST3 paths link to.
expected="usr/bin/veltrane-preview f
usr/bin/veltrane-render f
usr/lib/clap/veltrane.clap l
usr/lib/lv2/veltrane.lv2/manifest.ttl f
usr/lib/lv2/veltrane.lv2/veltrane.so f
usr/lib/lv2/veltrane.lv2/veltrane.ttl f
usr/lib/vst3/veltrane.vst3/Contents/$(uname -m)-linux/veltrane.so l
usr/share/doc/veltrane/changelog.gz f
usr/share/doc/veltrane/copyright f
usr/share/man/man1/veltrane-preview.1.gz f
usr/share/man/man1/veltrane-render.1.gz f"
tree=$(cd "$root" && find . ! -type d -printf '%P %y\n' | sort)
[ "$tree" = "$expected" ] || fail "the .deb's files are
$tree
expected
$expected"
archive_tree=$(tar -tzf "${archives[0]}" | grep -v '/$' | sed 's|^\./||' | sort)
[ "$archive_tree" = "$(cut -d' ' -f1 <<<"$expected")" ] || fail "the .tar.gz's files are
$archive_tree
expected
$expected"

for tool in veltrane-render veltrane-preview; do
  [ -x "$root/usr/bin/$tool" ] || fail "$tool is not executable"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsndfile1 libsoxr0 libebur128-1 libx11-6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
dpkg-deb -e "$deb" "$scratch/control"
for script in preinst postinst prerm postrm; do
  [ ! -e "$scratch/control/$script" ] || fail "the .deb has a $script: $(cat "$scratch/control/$script")"
done

copyright=$root/usr/share/doc/veltrane/copyright
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"
for line in 'Copyright: 2026 Halvek' 'License: Expat' 'License: bitstream-vera' 'License: public-domain'; do
  grep -qx "$line" "$copyright" || fail "the copyright file lacks '$line'"
done
# Every stand-alone licence paragraph carries its text.
empty=$(awk 'BEGIN { RS = ""; FS = "\n" } $1 ~ /^License: / && $2 !~ /^ / { print $1 }' "$copyright")
[ -z "$empty" ] || fail "the copyright file has licences without their text: $empty"

# Each manual page as man shows it: its name line and the options the tool's --help lists.
for tool in veltrane-render veltrane-preview; do
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$tool.1.gz" 2>&1) || fail "man cannot show $tool.1: $page"
  grep -qE "^ *$tool +- " <<<"$page" || fail "$tool.1 has no name line:
$page"
  grep -q -e '--plugin' <<<"$page" || fail "$tool.1 lacks the options of --help:
$page"
done

# Each unpacked plug-in through its own entry point, from the unpacked tool; the two renders are
# the same bits.
render() {
  if ! "$root/usr/bin/veltrane-render" --plugin "$1" -o "$2" >"$scratch/render.log" 2>&1; then
    cat "$scratch/render.log" >&2
    fail "rendering through $1 failed"
  fi
  grep -q "output peak" "$scratch/render.log" || { cat "$scratch/render.log" >&2; fail "no summary from $1"; }
}
render "$root/usr/lib/clap/veltrane.clap" "$scratch/clap.wav"
render "$root/usr/lib/vst3/veltrane.vst3" "$scratch/vst3.wav"
render "$root/usr/lib/lv2/veltrane.lv2" "$scratch/lv2.wav"
cmp -s "$scratch/clap.wav" "$scratch/vst3.wav" || fail "the CLAP and VST3 renders differ"
cmp -s "$scratch/clap.wav" "$scratch/lv2.wav" || fail "the CLAP and LV2 renders differ"

if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
    grep -qE '^[EW]: ' "$scratch/lintian.log"; then
  cat "$scratch/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi
cat "$scratch/lintian.log"
echo "package test passed: $(basename "$deb"), $(basename "${archives[0]}")"
