#!/usr/bin/env bash
# Builds the four Debian packages as a distributor would (the package preset) and checks each:
# lintian without an error or a warning, exactly the files it must hold (the window's only in
# tovra2, the scope's only in tovra2-scope), its version and changelog from the release history,
# the AppStream metadata valid, the manual pages rendered without a warning, the binaries
# stripped, tovra2-scope alone linking QCustomPlot and its copyright file saying it is under the
# GPL-3; and that what tovra2-cli and tovra2-sim depend on, followed to the end, holds no Qt Gui,
# no X library and no font, while tovra2's and tovra2-scope's do, and only tovra2-scope's
# QCustomPlot.
# Usage: package_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --preset package > /dev/null
cmake --build --preset package -j2 > /dev/null
# The newest release: the first "VERSION DATE" line of the history.
read -r version date < <(grep -m1 -E '^[0-9]+(\.[0-9]+)* [0-9]{4}-[0-9]{2}-[0-9]{2}$' packaging/releases) ||
  fail "no release in packaging/releases"
releases=$(grep -cE '^[0-9]+(\.[0-9]+)* ' packaging/releases)
arch=$(dpkg --print-architecture)
packages=(tovra2 tovra2-cli tovra2-sim tovra2-scope)
rm -f build/package/tovra2*_*.deb
(cd build/package && cpack -G DEB > /dev/null)
deb() { echo "build/package/$1_${version}-1_$arch.deb"; }
for p in "${packages[@]}"; do [ -f "$(deb "$p")" ] || fail "no $(deb "$p")"; done

unpacked=$(mktemp -d /tmp/tovra2-package-XXXXXX)
trap 'rm -rf "$unpacked"' EXIT
rfc_date=$(LC_ALL=C date --utc --rfc-email --date="$date")
for p in "${packages[@]}"; do
  d=$(deb "$p")
  echo "== $p"
  dpkg-deb -f "$d" Package Version Depends Recommends Suggests
  # lintian, as root where the suite runs so (it says so, and goes on).
  report=$(lintian "$d" 2>&1 | grep -v '^running with root' || true)
  echo "lintian: ${report:-nothing}"
  ! grep -q '^[EW]: ' <<< "$report" || fail "lintian on $p"

  # Exactly these files: each package its program, manual page and doc folder; the windows'
  # desktop entries, icons and metadata in tovra2 and tovra2-scope alone; the lintian override
  # while the changelog has one entry.
  expected=("usr/bin/$p" "usr/share/man/man1/$p.1.gz"
            "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.Debian.gz")
  [ "$releases" -ne 1 ] || expected+=("usr/share/lintian/overrides/$p")
  [ "$p" != tovra2 ] || expected+=(usr/share/applications/tovra2.desktop
    usr/share/metainfo/org.tovra2.tovra2.metainfo.xml
    usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/tovra2.png
    usr/share/icons/hicolor/scalable/apps/tovra2.svg)
  [ "$p" != tovra2-scope ] || expected+=(usr/share/applications/tovra2-scope.desktop
    usr/share/metainfo/org.tovra2.scope.metainfo.xml
    usr/share/icons/hicolor/{16x16,32x32,48x48,256x256}/apps/tovra2-scope.png
    usr/share/icons/hicolor/scalable/apps/tovra2-scope.svg)
  listed=$(dpkg-deb -c "$d" | awk '$1 !~ /^d/ {sub(/^\.\//, "", $6); print $6}' | sort)
  difference=$(diff <(printf '%s\n' "${expected[@]}" | sort) - <<< "$listed") ||
    fail "$p holds other files than it should (< missing, > not expected):"$'\n'"$difference"

  [ "$(dpkg-deb -f "$d" Version)" = "$version-1" ] || fail "$p's version"
  dpkg-deb -x "$d" "$unpacked/$p"
  root=$unpacked/$p
  changelog=$(zcat "$root/usr/share/doc/$p/changelog.Debian.gz")
  [ "$(head -1 <<< "$changelog")" = "tovra2 ($version-1) unstable; urgency=medium" ] ||
    fail "$p's changelog version"
  grep -q "^ -- .*  $rfc_date\$" <<< "$changelog" || fail "$p's changelog date"
  [ "$(grep -c '^tovra2 (' <<< "$changelog")" = "$releases" ] || fail "$p's changelog entries"
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
  # Stripped, as a package's binaries are.
  [[ "$(file "$root/usr/bin/$p")" == *', stripped'* ]] || fail "$p not stripped"
  # Every program says its version, the window too (without a display).
  [ "$(env -u DISPLAY "$root/usr/bin/$p" --version)" = "$p $version" ] || fail "$p --version"
  # QCustomPlot (GPL-3) is linked by the scope alone.
  linked=$(objdump -p "$root/usr/bin/$p" | awk '$1 == "NEEDED" {print $2}')
  if [ "$p" = tovra2-scope ]; then
    grep -q '^libQCustomPlot' <<< "$linked" || fail "$p does not link QCustomPlot"
  else
    ! grep -qi 'qcustomplot' <<< "$linked" || fail "$p links QCustomPlot"
  fi
done

# The copyright files: the project's under the Expat licence; the scope's says that its program,
# linking QCustomPlot, is under the GPL-3 as a whole, and points to Debian's copy of it.
copyright() { cat "$unpacked/$1/usr/share/doc/$1/copyright"; }
for p in tovra2-cli tovra2-sim; do
  [ "$(copyright "$p")" = "$(copyright tovra2)" ] || fail "$p's copyright file is not the project's"
done
! grep -q 'GPL' <<< "$(copyright tovra2)" || fail "tovra2's copyright file names the GPL"
scope_copyright=$(copyright tovra2-scope)
[ "$(sed -n 4p <<< "$scope_copyright")" = "License: GPL-3" ] ||
  fail "tovra2-scope's copyright file does not put the package as a whole under the GPL-3"
for line in '^Files: \*$' '^License: Expat$' '^License: GPL-3$' 'QCustomPlot' 'Eichhammer' \
            '/usr/share/common-licenses/GPL-3'; do
  grep -q "$line" <<< "$scope_copyright" || fail "tovra2-scope's copyright file has no $line"
done

# The desktop entries start their programs, the scope with the recording it is given.
grep -qx 'Exec=tovra2' "$unpacked/tovra2/usr/share/applications/tovra2.desktop" ||
  fail "tovra2.desktop's Exec"
scope_desktop=$unpacked/tovra2-scope/usr/share/applications/tovra2-scope.desktop
grep -qx 'Exec=tovra2-scope %f' "$scope_desktop" || fail "tovra2-scope.desktop's Exec"
grep -qx 'Icon=tovra2-scope' "$scope_desktop" || fail "tovra2-scope.desktop's Icon"
grep -qE '^MimeType=(.*;)?text/csv;' "$scope_desktop" || fail "tovra2-scope.desktop opens no CSV"

for metainfo in "$unpacked"/tovra2/usr/share/metainfo/org.tovra2.tovra2.metainfo.xml \
                "$unpacked"/tovra2-scope/usr/share/metainfo/org.tovra2.scope.metainfo.xml; do
  appstreamcli validate --no-net --pedantic "$metainfo"
  grep -q "<release version=\"$version\" date=\"$date\">" "$metainfo" || fail "$metainfo's release"
  [ "$(grep -c '<release ' "$metainfo")" = "$releases" ] || fail "$metainfo's releases"
done
grep -q '<project_license>GPL-3.0-only</project_license>' \
  "$unpacked"/tovra2-scope/usr/share/metainfo/org.tovra2.scope.metainfo.xml ||
  fail "tovra2-scope's metainfo licence"

# Depends: found by dpkg-shlibdeps, with the platform plugins the window loads at run time; its
# fonts recommended.
depends() { dpkg-deb -f "$(deb "$1")" Depends; }
for p in "${packages[@]}"; do
  [[ "$(depends "$p")" =~ (^|, )libqt6core6\ \(\>=\ [0-9.]+\) ]] || fail "$p: no Qt Core found"
done
for p in tovra2 tovra2-scope; do
  [[ "$(depends "$p")" =~ (^|, )qt6-qpa-plugins(,|$) ]] || fail "$p without qt6-qpa-plugins"
done
[[ "$(depends tovra2-scope)" =~ (^|, )libqcustomplot[0-9.]*(-qt6)?\ \( ]] ||
  fail "tovra2-scope without QCustomPlot"
[[ "$(depends tovra2-cli)" =~ (^|, )libqt6serialport6\ \( ]] || fail "tovra2-cli without Qt Serial Port"
recommends=$(dpkg-deb -f "$(deb tovra2)" Recommends)
for font in fonts-wine fonts-liberation fonts-liberation2; do
  [[ "$recommends" =~ (^|, )$font(,|$) ]] || fail "tovra2 does not recommend $font"
done

# What a package's Depends bring, followed to the end: every alternative and every provider of a
# virtual package (more than apt would install, never less). apt-cache knows what is not
# installed only from the package lists, which apt-get update fetches.
if ! compgen -G '/var/lib/apt/lists/*_Packages*' > /dev/null; then
  [ "$(id -u)" -eq 0 ] || fail "no apt package lists: run apt-get update once, as root"
  echo "No apt package lists: apt-get update"
  apt-get update > /dev/null
fi
closure() {
  local names all
  mapfile -t names < <(depends "$1" | tr ',|' '\n' | sed 's/(.*//; s/:.*//; s/[[:space:]]//g' | sort -u)
  all=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances "${names[@]}" | grep -v '^ ' | tr -d '<>' | sort -u)
  # apt-cache leaves out, silently, a name it does not know.
  for name in "${names[@]}"; do
    grep -qx "$name" <<< "$all" || fail "$1 depends on $name, which apt does not know"
  done
  echo "$all"
}
# Qt Gui and Widgets, the display's platform plugins, X and its kin, OpenGL, Wayland, fonts,
# QCustomPlot.
forbidden='^(libqcustomplot.*|libqt6gui6|libqt6widgets6|libqt6opengl6|qt6-qpa-plugins|libx11-.*|libxcb.*|libxau[0-9].*|libxdmcp[0-9].*|libxext[0-9].*|libxrender[0-9].*|libxkbcommon-x11-.*|libsm6|libice6|x11-common|libgl[0-9x].*|libglvnd.*|libegl.*|libopengl.*|libwayland-.*|fontconfig.*|libfontconfig.*|libfreetype.*|fonts-.*|ttf-.*|xfonts-.*)$'
for p in tovra2-cli tovra2-sim; do
  all=$(closure "$p")
  echo "$p's dependencies, followed to the end ($(wc -l <<< "$all") packages):"
  fmt -w 100 <<< "$(tr '\n' ' ' <<< "$all")" | sed 's/^/  /'
  found=$(grep -E "$forbidden" <<< "$all" || true)
  [ -z "$found" ] || fail "$p brings $(tr '\n' ' ' <<< "$found")"
done
# The same walk for the windows finds each kind it must not find for those; QCustomPlot only for
# the scope.
for p in tovra2 tovra2-scope; do
  all=$(closure "$p")
  echo "$p's dependencies, followed to the end: $(wc -l <<< "$all") packages, among them" \
    "$(grep -E '^(libqcustomplot.*|libqt6widgets6|libqt6gui6|libxcb1|libx11-6|fonts-dejavu-core)$' <<< "$all" | tr '\n' ' ')"
  for pattern in libqt6widgets6 libqt6gui6 qt6-qpa-plugins 'libxcb.*' 'libx11-.*' 'fonts-.*'; do
    grep -qxE "$pattern" <<< "$all" || fail "the walk finds no $pattern for $p"
  done
  if [ "$p" = tovra2-scope ]; then
    grep -q '^libqcustomplot' <<< "$all" || fail "the walk finds no QCustomPlot for $p"
  else
    ! grep -q '^libqcustomplot' <<< "$all" || fail "$p brings QCustomPlot"
  fi
done
echo "PASS"
