#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need: only those missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build                        # compiler and build
  qt6-base-dev qt6-serialport-dev              # Qt Widgets, Qt Serial Port
  libudev-dev                                  # serial devices that come and go, as udev tells them
  libqcustomplot-dev                           # the scope's charts
  qt6-svg-dev                                  # the scope's view exported as SVG (QCustomPlot writes none)
  googletest libgtest-dev libgmock-dev         # tests
  xvfb xauth imagemagick xdotool socat         # screenshots, clicks and bridged ports in tests
  libxcb1-dev                                  # tests and benchmarks ping and cover the window
  fonts-liberation fonts-liberation2 fonts-wine  # the window's fonts and their substitutes
  locales                                      # the locales the tests run under
  lintian appstream groff-base man-db file     # checking the Debian packages and their pages
  dpkg-dev                                     # dpkg-shlibdeps: the packages' dependencies
  poppler-utils                                # the mounting report's PDF read back in tests (pdftoppm, pdftotext)
)
# Locales the tests run the program under (decimal comma; no-break and narrow no-break spaces
# between thousands), generated where missing.
test_locales=(de_DE pl_PL fr_FR)

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

for l in "${test_locales[@]}"; do
  locale -a 2>/dev/null | grep -x "$l.utf8" >/dev/null && continue
  echo "Generating the locale $l.UTF-8"
  "${as_root[@]}" localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
