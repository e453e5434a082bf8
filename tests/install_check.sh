#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands where.
# Usage: install_check.sh BUILD_DIR
set -euo pipefail
prefix=$(mktemp -d /tmp/tovra2-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" > /dev/null
for f in bin/tovra2 bin/tovra2-sim bin/tovra2-cli share/applications/tovra2.desktop \
         share/man/man1/tovra2.1 share/man/man1/tovra2-cli.1 share/man/man1/tovra2-sim.1 \
         share/icons/hicolor/16x16/apps/tovra2.png share/icons/hicolor/32x32/apps/tovra2.png \
         share/icons/hicolor/48x48/apps/tovra2.png share/icons/hicolor/scalable/apps/tovra2.svg; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed"; exit 1; }
done
for program in tovra2 tovra2-sim tovra2-cli; do
  [ -x "$prefix/bin/$program" ] || { echo "FAIL: $program not executable"; exit 1; }
  # Each manual page renders without a warning.
  warnings=$(groff -man -ww -Tutf8 -z "$prefix/share/man/man1/$program.1" 2>&1)
  [ -z "$warnings" ] || { echo "FAIL: $program.1: $warnings"; exit 1; }
done
for size in 16 32 48; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/tovra2.png")
  [ "$got" = "${size}x${size}" ] || { echo "FAIL: ${size}px icon is $got"; exit 1; }
done
grep -q '^Exec=tovra2$' "$prefix/share/applications/tovra2.desktop"
grep -q '^Icon=tovra2$' "$prefix/share/applications/tovra2.desktop"
"$prefix/bin/tovra2-sim" --help | grep -q '^Usage: tovra2-sim'
"$prefix/bin/tovra2-cli" --help | grep -q '^Usage: tovra2-cli'
# The command line links no widgets.
! ldd "$prefix/bin/tovra2-cli" | grep -q 'Qt6Widgets\|Qt6Gui' || { echo "FAIL: tovra2-cli links widgets"; exit 1; }
echo "PASS"
