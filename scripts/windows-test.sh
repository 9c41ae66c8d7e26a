#!/usr/bin/env bash
# The Windows build, tested under Wine in a throwaway prefix: the core suites of the windows preset
# (mingw-w64 cross build), veltrana-import.exe against the Linux build (the same libraries byte for
# byte and the same log, from paths with non-ASCII letters), the native window on a virtual display
# (driven through its controls, and a screenshot kept as build/windows/window-windows.png), and the
# installer (silent install, the installed tool and window run, the Start-menu entry starts in the
# user's profile, "Open with" registered; silent uninstall removes them and those keys).
# Called by scripts/test.sh; needs the default preset's veltrana-import, which it builds when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

step() { printf -- '-- %s (%ss)\n' "$*" "$SECONDS"; }
fail() {
  echo "windows-test: $*" >&2
  exit 1
}

step "build (windows preset)"
cmake --preset windows >/dev/null
cmake --build --preset windows
# The Linux tool to compare with (already built when scripts/test.sh runs this).
cmake --preset default >/dev/null
cmake --build --preset default --target veltrana-import
linux_tool=$root/build/default/src/cli/veltrana-import
windows_tool=$root/build/windows/src/cli/veltrana-import.exe

step "packages"
bash scripts/package-windows.sh >/dev/null
installer=$root/build/windows/packages/VeltranaMaterialImporter-1.0.0.1-win64.exe
[ -f "$installer" ] || fail "no installer at $installer"
[ -f "${installer%.exe}.zip" ] || fail "no ZIP beside the installer"

work=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-windows-test.XXXXXX")
# shellcheck source=scripts/wine-prefix.sh
source scripts/wine-prefix.sh
# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
trap 'wine_prefix_stop; xvfb_stop; rm -rf "$work"' EXIT
step "Wine prefix, on a virtual display for the window"
# The size of the screenshot's desktop: room for the window and its title bar.
xvfb_start 800x500
wine_prefix_start "$XVFB_DISPLAY"
wine_run() { bash "$root/scripts/wine-run.sh" "$@"; }
# The unix path as Windows sees it: Wine's drive Z: is the root of the file system.
dos_path() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

step "test (windows build, under Wine)"
ctest --preset windows -j2 --timeout 300 -LE window

step "veltrana-import.exe gives the Linux build's libraries"
inputs="$work/in/Prüfung Ωμέγα"
mkdir -p "$inputs"
cp examples/solidworks-library.sldmat "$inputs/SolidWorks Bibliothek.sldmat"
cp examples/hand-kept.sldmat "$inputs/hand-kept.sldmat"
python3 bench/make_sldmat.py "$inputs/Stähle erzeugt.sldmat" --materials 3000 --encoding utf8 --indent tabs \
  --eol lf >/dev/null
python3 bench/make_sldmat.py "$inputs/big-endian.sldmat" --materials 500 --seed 3 --encoding utf16be >/dev/null
# A file in the ANSI code page (Windows-1252, no mark): Linux reads its stray bytes as that too.
printf '<material name="Stahl gegl\xfcht \xa9">\r\n <EX value="2.1e11"/>\r\n <NUXY value="0.28"/>\r\n <DENS value="7.8"/>\r\n</material>\r\n' \
  >"$inputs/ansi-1252.sldmat"
# A UTF-8 file without a mark, as hand-kept and exported files often are: Windows reads its lines as
# UTF-8 too, not through the code page. Its last name is written with XML character references.
cat >"$inputs/utf8-ohne-Marke.sldmat" <<'SLDMAT'
<?xml version="1.0" encoding="UTF-8"?>
<materials>
  <material name="陶磁器 (磁器)">
    <EX value="7e10"/>
    <NUXY value="0.22"/>
    <DENS value="2.4"/>
  </material>
  <material name="Ανοξείδωτος χάλυβας">
    <EX value="1.93e11"/>
    <NUXY value="0.29"/>
    <DENS value="8.0"/>
  </material>
  <material name="Stahl geglüht, Größe 3">
    <EX value="2.1e11"/>
    <NUXY value="0.28"/>
    <DENS value="7.85"/>
  </material>
  <material name="Zytel&#174; &amp; Glasfaser &#x3A9;">
    <EX value="1e10"/>
    <NUXY value="0.35"/>
    <DENS value="1.39"/>
  </material>
</materials>
SLDMAT
names=("SolidWorks Bibliothek.sldmat" "hand-kept.sldmat" "Stähle erzeugt.sldmat" "big-endian.sldmat"
  "ansi-1252.sldmat" "utf8-ohne-Marke.sldmat")

# Linux: XDG_DATA_HOME points at a copy of the demo library.
mkdir -p "$work/linux/data/Veltrana" "$work/linux/cwd"
cp examples/demo-library.txt "$work/linux/data/Veltrana/materials.txt"
linux_args=()
for n in "${names[@]}"; do linux_args+=("$inputs/$n"); done
linux_status=0
(cd "$work/linux/cwd" && XDG_DATA_HOME="$work/linux/data" "$linux_tool" "${linux_args[@]}" \
  >"$work/linux/log" 2>"$work/linux/err") || linux_status=$?

# Windows: the library in the prefix's %APPDATA%, paths given as Windows paths.
appdata="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming"
[ -d "$appdata" ] || fail "no application-data folder at $appdata"
mkdir -p "$appdata/Veltrana" "$work/windows/cwd"
cp examples/demo-library.txt "$appdata/Veltrana/materials.txt"
windows_args=()
for n in "${names[@]}"; do windows_args+=("$(dos_path "$inputs/$n")"); done
windows_status=0
(cd "$work/windows/cwd" && LC_ALL=C.UTF-8 wine_run "$windows_tool" "${windows_args[@]}" \
  >"$work/windows/log" 2>"$work/windows/err") || windows_status=$?

[ "$linux_status" -eq 0 ] || fail "the Linux tool ended with $linux_status: $(cat "$work/linux/log" "$work/linux/err")"
[ "$windows_status" -eq 0 ] ||
  fail "the Windows tool ended with $windows_status: $(cat "$work/windows/log" "$work/windows/err")"
cmp "$work/linux/data/Veltrana/materials.txt" "$appdata/Veltrana/materials.txt" ||
  fail "the libraries differ: diff $work/linux/data/Veltrana/materials.txt $appdata/Veltrana/materials.txt"
cmp "$work/linux/log" "$work/windows/log" || fail "the logs differ: $(diff "$work/linux/log" "$work/windows/log")"
grep -q 'Stahl gegl' "$appdata/Veltrana/materials.txt" || fail "the ANSI file's material is missing"
for name in '陶磁器 (磁器)' 'Ανοξείδωτος χάλυβας' 'Stahl geglüht, Größe 3' 'Zytel® & Glasfaser Ω'; do
  grep -qF "$name" "$appdata/Veltrana/materials.txt" || fail "the UTF-8 file's name $name is not in the library"
done
[ -z "$(ls -A "$work/windows/cwd")" ] || fail "the scratch file was left behind: $(ls -A "$work/windows/cwd")"
echo "$(($(wc -l <"$appdata/Veltrana/materials.txt") - 5)) rows, identical; logs identical"

step "the native window under Wine (driven through its controls)"
ctest --preset windows -L window --timeout 300

step "screenshot of the window after a conversion"
shot=$work/screenshot
mkdir -p "$shot"
# Inside a Wine desktop window, which draws the title bar that Xvfb without a window manager lacks
# (large enough for the details dialog).
# The test program converts, writes the window's rectangle and "ready", and waits for "taken".
VELTRANA_SCREENSHOT_DIR=$shot timeout 120 wine explorer /desktop=Veltrana,800x500 \
  "$(dos_path "$root/build/windows/tests/app/win32/veltrana-importer_test.exe")" \
  --gtest_filter=ProgramTest.HoldsTheWindowForAScreenshot </dev/null >"$shot/test.log" 2>&1 &
shot_pid=$!
for _ in $(seq 1 600); do
  [ -e "$shot/ready" ] || ! kill -0 "$shot_pid" 2>/dev/null && break
  sleep 0.1
done
[ -e "$shot/ready" ] || fail "the window did not get ready for its screenshot: $(cat "$shot/test.log")"
xwd -root -silent -display "$XVFB_DISPLAY" -out "$shot/screen.xwd"
touch "$shot/taken"
# Then the details dialog of that conversion.
for _ in $(seq 1 600); do
  [ -e "$shot/details-ready" ] || ! kill -0 "$shot_pid" 2>/dev/null && break
  sleep 0.1
done
[ -e "$shot/details-ready" ] || fail "the details dialog did not get ready for its screenshot: $(cat "$shot/test.log")"
xwd -root -silent -display "$XVFB_DISPLAY" -out "$shot/details.xwd"
touch "$shot/details-taken"
wait "$shot_pid" || fail "the screenshot run failed: $(cat "$shot/test.log")"
grep -q '^\[  PASSED  \] 1 test' "$shot/test.log" || fail "the screenshot run did not pass: $(cat "$shot/test.log")"
# shellcheck disable=SC2046 # the rectangle's four numbers
python3 scripts/xwd-to-png.py "$shot/screen.xwd" build/windows/window-windows.png $(cat "$shot/window.rect")
echo "build/windows/window-windows.png"
# shellcheck disable=SC2046 # the rectangle's four numbers
python3 scripts/xwd-to-png.py "$shot/details.xwd" build/windows/details-windows.png $(cat "$shot/details.rect")
echo "build/windows/details-windows.png"

step "installer: silent install, run, silent uninstall"
classes='HKLM\Software\Classes'
progid=Veltrana.MaterialImporter.sldmat
# SolidWorks' own claim on the file type (a default value and no subkey), which the uninstaller
# must leave as it found it.
wine_run reg add "$classes\.sldmat" /ve /d SldWorks.Material /f >/dev/null 2>&1 || fail "could not seed .sldmat"
wine_run "$installer" /S >"$work/install.log" 2>&1 || fail "the installer failed: $(cat "$work/install.log")"
installed="$WINEPREFIX/drive_c/Program Files/Veltrana Material Importer"
[ -f "$installed/bin/veltrana-import.exe" ] || fail "nothing installed at $installed/bin"
[ -f "$installed/Uninstall.exe" ] || fail "no uninstaller at $installed"
[ -f "$installed/bin/veltrana-importer.exe" ] || fail "no window installed at $installed/bin"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Veltrana Material Importer/Veltrana Material Importer.lnk"
[ -f "$shortcut" ] || fail "no Start-menu entry; the Start menu holds: $(find "$WINEPREFIX/drive_c" -name '*.lnk')"
# The entry starts the window in the user's profile, never in Program Files (where a standard user
# may create no file): the link's working folder is stored as %USERPROFILE% (UTF-16 in the link).
python3 - "$shortcut" <<'PY' || fail "the Start-menu entry does not start in the user's profile"
import sys
data = open(sys.argv[1], "rb").read()
sys.exit(0 if "%USERPROFILE%".encode("utf-16-le") in data or b"%USERPROFILE%" in data else 1)
PY
# "Open with": the keys the installer writes, each as Windows reads it.
reg_value() { wine_run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | grep -F "$2" || true; }
reg_default() { wine_run reg query "$1" /ve 2>/dev/null | tr -d '\r' | grep -F 'REG_SZ' || true; }
[ -n "$(reg_value "$classes\.sldmat\OpenWithProgids" "$progid")" ] || fail "no OpenWithProgids entry for .sldmat"
[ -n "$(reg_value "$classes\Applications\veltrana-importer.exe\SupportedTypes" .sldmat)" ] ||
  fail "no SupportedTypes entry"
reg_value "$classes\Applications\veltrana-importer.exe" FriendlyAppName | grep -q 'Veltrana Material Importer' ||
  fail "no friendly name"
for key in "$classes\\$progid\shell\open\command" "$classes\Applications\veltrana-importer.exe\shell\open\command"; do
  reg_default "$key" | grep -qF '"C:\Program Files\Veltrana Material Importer\bin\veltrana-importer.exe" -- "%1"' ||
    fail "$key is not the window with the file: $(reg_default "$key")"
done
echo "Open with: registered for .sldmat"
version=$(wine_run 'C:\Program Files\Veltrana Material Importer\bin\veltrana-import.exe' --version 2>&1) ||
  fail "the installed tool failed: $version"
[ "$version" = "veltrana-import 1.0.0.1" ] || fail "the installed tool says: $version"
echo "$version"
# The installed window, driven as the build's is.
VELTRANA_IMPORTER_EXE="$installed/bin/veltrana-importer.exe" timeout 300 bash "$root/scripts/wine-run.sh" \
  "$root/build/windows/tests/app/win32/veltrana-importer_test.exe" \
  --gtest_filter='ProgramTest.ConvertsShowsAboutAndEndsOnEscape:ProgramResources.*' >"$work/window.log" 2>&1 ||
  fail "the installed window failed: $(cat "$work/window.log")"
echo "the installed window converted, showed its About box and closed"
wine_run "$installed/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
# The uninstaller runs on from a copy of itself in the temporary folder: wait for it.
for _ in $(seq 1 60); do
  [ -e "$installed" ] || break
  sleep 0.5
done
[ ! -e "$installed" ] || fail "the uninstaller left $(find "$installed")"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
for key in "$classes\\$progid" "$classes\Applications\veltrana-importer.exe" "$classes\.sldmat\OpenWithProgids"; do
  ! wine_run reg query "$key" >/dev/null 2>&1 || fail "the uninstaller left $key"
done
reg_default "$classes\.sldmat" | grep -q SldWorks.Material || fail "the uninstaller took SolidWorks' .sldmat entry"
echo "the uninstaller removed exactly its own keys"
echo "installed, ran and removed"
step "done"
