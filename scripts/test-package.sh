#!/usr/bin/env bash
# Checks the desktop integration files and the Debian package made from the default build (which
# must be built): the desktop entry, the AppStream metainfo and the file type validate, the icons
# are what make_icon.py draws, the .deb passes lintian without error and holds the expected files,
# and its programs and manual pages work once unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

res=src/app/resources
id=com.veltrana.MaterialImporter
version=$(sed -n 's/^project(VeltranaMaterialImporter VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "test-package: $*" >&2; exit 1; }

echo "-- desktop entry, metainfo, file type"
desktop-file-validate "$res/$id.desktop"
appstreamcli validate --no-net "$res/$id.metainfo.xml"
xmllint --noout "$res/$id.xml"
# The entry opens a file, the metainfo launches the entry and has this release, and all three name
# the same file type.
grep -qx 'Exec=veltrana-importer -- %f' "$res/$id.desktop" || fail "desktop entry: Exec without %f"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$res/$id.metainfo.xml" ||
  fail "metainfo: does not launch $id.desktop"
grep -q "<release version=\"$version\"" "$res/$id.metainfo.xml" || fail "metainfo: no release $version"
grep -qx 'MimeType=application/x-sldmat;' "$res/$id.desktop" || fail "desktop entry: MimeType"
grep -q '<mediatype>application/x-sldmat</mediatype>' "$res/$id.metainfo.xml" || fail "metainfo: mediatype"
grep -q '<mime-type type="application/x-sldmat">' "$res/$id.xml" || fail "file type: not application/x-sldmat"
# shared-mime-info compiles the file type: *.sldmat, a kind of XML.
mkdir -p "$tmp/mime/packages"
cp "$res/$id.xml" "$tmp/mime/packages/"
# (It notes on standard error that the folder is not one the desktop searches.)
update-mime-database "$tmp/mime" 2>"$tmp/mime.log" || { cat "$tmp/mime.log"; fail "update-mime-database"; }
grep -qx '50:application/x-sldmat:\*\.sldmat' "$tmp/mime/globs2" || fail "file type: no *.sldmat glob"
grep -qx 'application/x-sldmat application/xml' "$tmp/mime/subclasses" || fail "file type: not a kind of XML"

echo "-- icons"
python3 "$res/make_icon.py" "$tmp/icon.png" "$tmp/icon.svg"
cmp "$tmp/icon.png" "$res/veltrana-importer.png" || fail "the PNG icon is not what make_icon.py draws"
cmp "$tmp/icon.svg" "$res/veltrana-importer.svg" || fail "the SVG icon is not what make_icon.py draws"

echo "-- Debian package"
rm -f build/package/*.deb
cpack --preset deb >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=build/package/veltrana-importer_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"
# Warnings and notes are shown; only an error fails.
status=0
lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v '^running with root privileges' "$tmp/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports an error"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort > "$tmp/files"
sort > "$tmp/expected" <<LIST
./usr/bin/veltrana-import
./usr/bin/veltrana-importer
./usr/share/applications/$id.desktop
./usr/share/doc/veltrana-importer/changelog.gz
./usr/share/doc/veltrana-importer/copyright
./usr/share/icons/hicolor/128x128/apps/veltrana-importer.png
./usr/share/icons/hicolor/scalable/apps/veltrana-importer.svg
./usr/share/man/man1/veltrana-import.1.gz
./usr/share/man/man1/veltrana-importer.1.gz
./usr/share/metainfo/$id.metainfo.xml
./usr/share/mime/packages/$id.xml
LIST
diff -u "$tmp/expected" "$tmp/files" || fail "the package holds other files than expected"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "dependencies not found by dpkg-shlibdeps"

echo "-- unpacked package"
dpkg-deb -x "$deb" "$tmp/root"
[ "$("$tmp/root/usr/bin/veltrana-import" --version)" = "veltrana-import $version" ] || fail "veltrana-import --version"
for page in veltrana-import veltrana-importer; do
  warnings=$(MANWIDTH=80 man --warnings -l "$tmp/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
status=0
QT_QPA_PLATFORM=offscreen "$tmp/root/usr/bin/veltrana-importer" a.sldmat b.sldmat 2>"$tmp/err" || status=$?
[ "$status" -eq 2 ] || fail "veltrana-importer with two files exited $status, not 2"
grep -q '^Usage: veltrana-importer' "$tmp/err" || fail "veltrana-importer with two files: no usage message"

echo "test-package: all checks passed ($root/$deb)"
