#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d /tmp/tovra2-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null
for f in bin/tovra2 bin/tovra2-sim bin/tovra2-cli share/applications/tovra2.desktop \
         share/man/man1/tovra2.1.gz share/man/man1/tovra2-cli.1.gz share/man/man1/tovra2-sim.1.gz \
         share/doc/tovra2/copyright share/doc/tovra2/changelog.Debian.gz \
         share/metainfo/org.tovra2.tovra2.metainfo.xml share/icons/hicolor/scalable/apps/tovra2.svg; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
for program in tovra2 tovra2-sim tovra2-cli; do
  [ -x "$prefix/bin/$program" ] || { echo "FAIL: $program not executable"; exit 1; }
  # Each manual page renders without a warning.
  warnings=$(zcat "$prefix/share/man/man1/$program.1.gz" | groff -man -ww -Tutf8 -z 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: $program.1: $warnings"; exit 1; }
done
# Each icon size drawn at its size, centred: equal margins around the picture.
for size in 16 32 48 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tovra2.png
  got=$(identify -format '%wx%h' "$icon")
  [ "$got" = "${size}x${size}" ] || { echo "FAIL: ${size}px icon is $got"; exit 1; }
  box=$(convert "$icon" -alpha extract -threshold 50% -format '%@' info:)  # WxH+X+Y
  margin=${box##*+}
  [ "$box" = "$((size - 2 * margin))x$((size - 2 * margin))+$margin+$margin" ] ||
    { echo "FAIL: ${size}px icon not centred: $box"; exit 1; }
done
grep -q '^Exec=tovra2$' "$prefix/share/applications/tovra2.desktop"
grep -q '^Icon=tovra2$' "$prefix/share/applications/tovra2.desktop"
"$prefix/bin/tovra2-sim" --help | grep -q '^Usage: tovra2-sim'
"$prefix/bin/tovra2-cli" --help | grep -q '^Usage: tovra2-cli'
# One version everywhere: the command lines', the changelog's and the metadata's.
version=$("$prefix/bin/tovra2-cli" --version | cut -d' ' -f2)
[ "$("$prefix/bin/tovra2-sim" --version)" = "tovra2-sim $version" ] || { echo "FAIL: versions"; exit 1; }
zcat "$prefix/share/doc/tovra2/changelog.Debian.gz" | head -1 | grep -q "^tovra2 ($version-1) " ||
  { echo "FAIL: changelog version"; exit 1; }
grep -q "<release version=\"$version\"" "$prefix/share/metainfo/org.tovra2.tovra2.metainfo.xml" ||
  { echo "FAIL: metainfo version"; exit 1; }
# The command line links no widgets.
! ldd "$prefix/bin/tovra2-cli" | grep -q 'Qt6Widgets\|Qt6Gui' || { echo "FAIL: tovra2-cli links widgets"; exit 1; }
echo "PASS"
