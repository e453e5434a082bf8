#!/usr/bin/env bash
# Builds the Debian package as a distributor would (the package preset) and checks it: lintian
# without an error or a warning, every file it must hold, its AppStream metadata valid, its
# manual pages rendered without a warning.
# Usage: package_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"
cmake --preset package > /dev/null
cmake --build --preset package > /dev/null
version=$(sed -n 's/^project(tovra2 VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb=build/package/tovra2_${version}-1_amd64.deb
rm -f build/package/tovra2_*.deb
(cd build/package && cpack -G DEB > /dev/null)
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }

# lintian, as root where the suite runs so (it says so, and goes on).
report=$(lintian "$deb" 2>&1 | grep -v '^running with root' || true)
echo "$report"
if grep -q '^[EW]: ' <<< "$report"; then echo "FAIL: lintian"; exit 1; fi

listed=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in usr/bin/tovra2 usr/bin/tovra2-cli usr/bin/tovra2-sim \
         usr/share/applications/tovra2.desktop usr/share/metainfo/org.tovra2.tovra2.metainfo.xml \
         usr/share/doc/tovra2/copyright usr/share/doc/tovra2/changelog.Debian.gz \
         usr/share/man/man1/tovra2.1.gz usr/share/man/man1/tovra2-cli.1.gz \
         usr/share/man/man1/tovra2-sim.1.gz usr/share/lintian/overrides/tovra2 \
         usr/share/icons/hicolor/16x16/apps/tovra2.png usr/share/icons/hicolor/32x32/apps/tovra2.png \
         usr/share/icons/hicolor/48x48/apps/tovra2.png \
         usr/share/icons/hicolor/256x256/apps/tovra2.png \
         usr/share/icons/hicolor/scalable/apps/tovra2.svg; do
  grep -qx "./$f" <<< "$listed" || { echo "FAIL: $f not in the package"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || { echo "FAIL: package version"; exit 1; }

unpacked=$(mktemp -d /tmp/tovra2-package-XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/org.tovra2.tovra2.metainfo.xml"
for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
  [ -z "$warnings" ] || { echo "FAIL: $page: $warnings"; exit 1; }
done
# Stripped, as a package's binaries are.
for program in tovra2 tovra2-cli tovra2-sim; do
  file "$unpacked/usr/bin/$program" | grep -q ', stripped' || { echo "FAIL: $program not stripped"; exit 1; }
done
echo "PASS"
