#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where: all four programs, the
# scope's own copyright file, nothing only the Debian packages hold, one version everywhere, the
# release history's.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
releases=$(dirname "${BASH_SOURCE[0]}")/../packaging/releases
prefix=$(mktemp -d /tmp/tovra2-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null
for f in bin/tovra2 bin/tovra2-sim bin/tovra2-cli share/applications/tovra2.desktop \
         share/man/man1/tovra2.1.gz share/man/man1/tovra2-cli.1.gz share/man/man1/tovra2-sim.1.gz \
         share/doc/tovra2/copyright share/metainfo/org.tovra2.tovra2.metainfo.xml \
         share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/tovra2.png \
         share/icons/hicolor/scalable/apps/tovra2.svg \
         bin/tovra2-scope share/applications/tovra2-scope.desktop share/man/man1/tovra2-scope.1.gz \
         share/doc/tovra2-scope/copyright share/metainfo/org.tovra2.scope.metainfo.xml \
         share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/tovra2-scope.png \
         share/icons/hicolor/scalable/apps/tovra2-scope.svg; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
# The Debian changelog, the lintian overrides and the packages' own doc folders are the
# packages' alone (the scope's holds its copyright file only).
for f in share/doc/tovra2/changelog.Debian.gz share/lintian share/doc/tovra2-cli \
         share/doc/tovra2-sim share/doc/tovra2-scope/changelog.Debian.gz; do
  [ ! -e "$prefix/$f" ] || { echo "FAIL: $f installed"; exit 1; }
done
for program in tovra2 tovra2-sim tovra2-cli tovra2-scope; do
  [ -x "$prefix/bin/$program" ] || { echo "FAIL: $program not executable"; exit 1; }
  # Each manual page renders without a warning.
  warnings=$(zcat "$prefix/share/man/man1/$program.1.gz" | groff -man -ww -Tutf8 -z 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: $program.1: $warnings"; exit 1; }
done
# Each icon size drawn at its size, centred: equal margins around the picture.
for name in tovra2 tovra2-scope; do
  for size in 16 32 48 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/$name.png
    got=$(identify -format '%wx%h' "$icon")
    [ "$got" = "${size}x${size}" ] || { echo "FAIL: ${size}px $name icon is $got"; exit 1; }
    box=$(convert "$icon" -alpha extract -threshold 50% -format '%@' info:)  # WxH+X+Y
    margin=${box##*+}
    [ "$box" = "$((size - 2 * margin))x$((size - 2 * margin))+$margin+$margin" ] ||
      { echo "FAIL: ${size}px $name icon not centred: $box"; exit 1; }
  done
done
grep -q '^Exec=tovra2$' "$prefix/share/applications/tovra2.desktop"
grep -q '^Icon=tovra2$' "$prefix/share/applications/tovra2.desktop"
grep -q '^Exec=tovra2-scope %f$' "$prefix/share/applications/tovra2-scope.desktop"
grep -q '^Icon=tovra2-scope$' "$prefix/share/applications/tovra2-scope.desktop"
# Read whole before grep looks at it: a grep -q that stops early would end the writer by
# SIGPIPE, which pipefail takes for a failure now and then.
for program in tovra2 tovra2-sim tovra2-cli tovra2-scope; do
  grep -q "^Usage: $program" <<< "$("$prefix/bin/$program" --help)"
done
# One version everywhere, the newest release's (the history's first "VERSION DATE" line): the
# command lines' and the metadata's, with its date and every release.
read -r version date < <(grep -m1 -E '^[0-9]+(\.[0-9]+)* [0-9]{4}-[0-9]{2}-[0-9]{2}$' "$releases") ||
  { echo "FAIL: no release in $releases"; exit 1; }
count=$(grep -cE '^[0-9]+(\.[0-9]+)* ' "$releases")
for program in tovra2 tovra2-cli tovra2-sim tovra2-scope; do
  [ "$("$prefix/bin/$program" --version)" = "$program $version" ] ||
    { echo "FAIL: $program --version is not $version"; exit 1; }
done
for metainfo in "$prefix"/share/metainfo/org.tovra2.{tovra2,scope}.metainfo.xml; do
  grep -q "<release version=\"$version\" date=\"$date\">" "$metainfo" ||
    { echo "FAIL: $metainfo's release is not $version of $date"; exit 1; }
  [ "$(grep -c '<release ' "$metainfo")" = "$count" ] || { echo "FAIL: $metainfo's releases"; exit 1; }
done
# The command line links no widgets.
! grep -q 'Qt6Widgets\|Qt6Gui' <<< "$(ldd "$prefix/bin/tovra2-cli")" ||
  { echo "FAIL: tovra2-cli links widgets"; exit 1; }
# QCustomPlot (GPL-3) is linked by the scope alone, and the scope's copyright file says so.
for program in tovra2 tovra2-cli tovra2-sim tovra2-scope; do
  links=no
  ! grep -q 'NEEDED *libQCustomPlot' <<< "$(objdump -p "$prefix/bin/$program")" || links=yes
  [ "$links" = "$([ "$program" = tovra2-scope ] && echo yes || echo no)" ] ||
    { echo "FAIL: $program links QCustomPlot: $links"; exit 1; }
done
grep -qx 'License: GPL-3' "$prefix/share/doc/tovra2-scope/copyright" ||
  { echo "FAIL: the scope's copyright file names no GPL-3"; exit 1; }
! grep -q 'GPL' "$prefix/share/doc/tovra2/copyright" ||
  { echo "FAIL: the project's copyright file names the GPL"; exit 1; }
echo "PASS"
