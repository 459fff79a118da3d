#!/usr/bin/env bash
# The Windows module files: the CLAP file and the VST3 bundle's binary are one DLL, which exports
# only the entry points and imports only Windows' own DLLs (libgcc, libstdc++ and winpthread are
# linked in, so a user's machine needs nothing else).
#   module_files_test.sh <veltrane.clap> <veltrane.vst3 bundle>
set -euo pipefail
clap=$1
bundle=$2
vst3="$bundle/Contents/x86_64-win/veltrane.vst3"
objdump=x86_64-w64-mingw32-objdump
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

cmp -s "$clap" "$vst3" || fail "$vst3 is not the same binary as $clap"
for file in "$clap" "$vst3"; do
  dump=$("$objdump" -p "$file")
  exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | sed -n 's/^\s*\[ *[0-9]*\] //p' | sort | tr '\n' ' ')
  [ "$exports" = "ExitDll GetPluginFactory InitDll clap_entry " ] || fail "$file exports: $exports"
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | user32.dll | gdi32.dll | opengl32.dll | msvcrt.dll | advapi32.dll) ;;
      *) fail "$file imports $dll, which is not one of Windows' own DLLs" ;;
    esac
  done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
  grep -q 'DLL Name: KERNEL32.dll' <<<"$dump" || fail "$file: no import table read"
done
[ "$failed" -eq 0 ] && echo "exports and imports as expected"
exit "$failed"
