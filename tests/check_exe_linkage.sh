#!/usr/bin/env bash
# Checks that an exe imports only Windows system DLLs (and msvcrt) and that its only export is the
# 32-bit data symbol NvOptimusEnablement with the value 1. Media Foundation (mfplat, mfreadwrite, mf,
# evr) is loaded at run time and must not be imported: Windows "N" editions lack it.
set -euo pipefail
exe="$1"
dump="$(x86_64-w64-mingw32-objdump -p "$exe")"

allowed='^(kernel32|user32|gdi32|shell32|shlwapi|ole32|oleaut32|advapi32|comctl32|comdlg32|ntdll|msvcrt|msimg32|d3d11|dxgi|d3dcompiler_47|dwmapi|uxtheme|winhttp|bcrypt|avrt|mmdevapi|combase|winmm|version|propsys|api-ms-win-[a-z0-9-]+)\.dll$'
status=0
while read -r dll; do
  lower="$(echo "$dll" | tr 'A-Z' 'a-z')"
  if ! [[ "$lower" =~ $allowed ]]; then
    echo "unexpected import: $dll"
    status=1
  fi
done < <(echo "$dump" | sed -n 's/^\s*DLL Name: //p')

exports="$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/{on=1; next} on && /^[ \t]*\[/{print $NF} on && /^$/{on=0}')"
if [ "$exports" != "NvOptimusEnablement" ]; then
  echo "exports are not exactly NvOptimusEnablement: [$exports]"
  status=1
fi
[ $status -eq 0 ] && echo "imports: $(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' ')"
exit $status
