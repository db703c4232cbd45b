#!/usr/bin/env bash
# Builds the Debian packages and checks them: the files each holds (exactly
# these, nothing else, all owned by root), their control fields, the
# library's control files (shlibs, a symbols file that matches its exports,
# the ldconfig trigger), the manual pages and the desktop entry as packaged,
# and lintian with no errors.
#
# Lintian warnings kept: none (lintian 2.116, also with --pedantic). With
# --info it notes binary-has-unneeded-section .comment: CPack strips debug
# symbols but keeps the compiler's version note, which costs a few hundred
# bytes (the programs and libpigmo.so.1; libpigmo.a loses it when installed).
# Its notice about running as root is not a finding about the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's own output goes to standard error as it comes; only the
# packages' paths are kept.
debs=$(scripts/package.sh build-package | tee >(cat >&2) | grep '\.deb$')
gui=$(grep '/pigmo_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no pigmo package" >&2; exit 1; }
cli=$(grep '/pigmo-cli_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no pigmo-cli package" >&2; exit 1; }
lib=$(grep '/libpigmo1_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no libpigmo1 package" >&2; exit 1; }
dev=$(grep '/libpigmo-dev_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no libpigmo-dev package" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
fail=0
problem() { echo "check-package: $*" >&2; fail=1; }

files_of() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort; }
expect_files() {
  local deb=$1 expected=$2
  if [ "$(files_of "$deb")" != "$expected" ]; then
    problem "$deb holds other files than expected:"
    diff <(echo "$expected") <(files_of "$deb") >&2 || true
  fi
  dpkg-deb --contents "$deb" | awk '{print $2}' | grep -qv '^root/root$' && problem "$deb: a file not owned by root"
  return 0
}
expect_files "$gui" "./usr/bin/Pigmo
./usr/bin/PigmoCmd
./usr/share/applications/pigmo.desktop
./usr/share/doc/pigmo/README.md
./usr/share/doc/pigmo/changelog.gz
./usr/share/doc/pigmo/copyright
./usr/share/icons/hicolor/16x16/apps/pigmo.png
./usr/share/icons/hicolor/24x24/apps/pigmo.png
./usr/share/icons/hicolor/256x256/apps/pigmo.png
./usr/share/icons/hicolor/32x32/apps/pigmo.png
./usr/share/icons/hicolor/48x48/apps/pigmo.png
./usr/share/man/man1/Pigmo.1.gz
./usr/share/man/man1/PigmoCmd.1.gz"
expect_files "$cli" "./usr/bin/PigmoCmd
./usr/share/doc/pigmo-cli/README.md
./usr/share/doc/pigmo-cli/changelog.gz
./usr/share/doc/pigmo-cli/copyright
./usr/share/man/man1/PigmoCmd.1.gz"
expect_files "$lib" "./usr/lib/$multiarch/libpigmo.so.1
./usr/lib/$multiarch/libpigmo.so.1.0.0
./usr/share/doc/libpigmo1/changelog.gz
./usr/share/doc/libpigmo1/copyright"
expect_files "$dev" "./usr/include/pigmo.h
./usr/lib/$multiarch/cmake/Pigmo/PigmoConfig.cmake
./usr/lib/$multiarch/cmake/Pigmo/PigmoConfigVersion.cmake
./usr/lib/$multiarch/cmake/Pigmo/PigmoStaticTargets-release.cmake
./usr/lib/$multiarch/cmake/Pigmo/PigmoStaticTargets.cmake
./usr/lib/$multiarch/cmake/Pigmo/PigmoTargets-release.cmake
./usr/lib/$multiarch/cmake/Pigmo/PigmoTargets.cmake
./usr/lib/$multiarch/libpigmo.a
./usr/lib/$multiarch/libpigmo.so
./usr/lib/$multiarch/pkgconfig/pigmo.pc
./usr/share/doc/libpigmo-dev/changelog.gz
./usr/share/doc/libpigmo-dev/copyright
./usr/share/man/man3/pigmo.3.gz
$(grep '^PIGMO_API' lib/include/pigmo.h | grep -o 'pigmo_[a-z_]*(' | tr -d '(' | LC_ALL=C sort |
  sed 's|.*|./usr/share/man/man3/&.3.gz|')"

field() { dpkg-deb --field "$1" "$2"; }
for deb in "$gui" "$cli"; do
  [ "$(field "$deb" Section)" = graphics ] || problem "$deb: Section is $(field "$deb" Section)"
  [ -n "$(field "$deb" Maintainer)" ] || problem "$deb: no Maintainer"
  [ "$(field "$deb" Description | wc -l)" -ge 3 ] || problem "$deb: no long description"
  # Computed from the binaries: the console tool's codecs...
  for library in libc6 libpng16-16 libjpeg62-turbo libgif7 libtiff6 libwebp7; do
    field "$deb" Depends | grep -q "\b$library\b" || problem "$deb: Depends lacks $library"
  done
done
[ "$(field "$gui" Package)" = pigmo ] || problem "$gui: Package is $(field "$gui" Package)"
[ "$(field "$cli" Package)" = pigmo-cli ] || problem "$cli: Package is $(field "$cli" Package)"
# ...and the dialog's Qt, which the console tool alone does without.
field "$gui" Depends | grep -q '\blibqt6widgets6\b' || problem "$gui: Depends lacks libqt6widgets6"
field "$cli" Depends | grep -q 'qt6' && problem "$cli: depends on Qt"

# The library: its package named for its soname, its dependencies computed
# from it, the development files tied to its exact version.
version=$(field "$lib" Version)
[ "$(field "$lib" Package)" = libpigmo1 ] || problem "$lib: Package is $(field "$lib" Package)"
[ "$(field "$dev" Package)" = libpigmo-dev ] || problem "$dev: Package is $(field "$dev" Package)"
[ "$(field "$lib" Section)" = libs ] || problem "$lib: Section is $(field "$lib" Section)"
[ "$(field "$dev" Section)" = libdevel ] || problem "$dev: Section is $(field "$dev" Section)"
for deb in "$lib" "$dev"; do
  [ "$(field "$deb" Description | wc -l)" -ge 3 ] || problem "$deb: no long description"
done
for library in libc6 libstdc++6 libpng16-16 libjpeg62-turbo libgif7 libtiff6 libwebp7 libwebpdemux2 liblcms2-2 \
  libdeflate0; do
  field "$lib" Depends | grep -q "\b$library\b" || problem "$lib: Depends lacks $library"
done
field "$lib" Depends | grep -q 'qt6' && problem "$lib: depends on Qt"
for package in "libpigmo1 (= $version)" libpng-dev zlib1g-dev libjpeg-dev libgif-dev libtiff-dev libwebp-dev \
  liblcms2-dev libdeflate-dev; do
  field "$dev" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$package" || problem "$dev: Depends lacks $package"
done
control=build-package/libpigmo1.control
rm -rf "$control" && mkdir -p "$control" && dpkg-deb --control "$lib" "$control"
[ "$(ls "$control" | LC_ALL=C sort | tr '\n' ' ')" = "control md5sums shlibs symbols triggers " ] ||
  problem "$lib has the control files $(ls "$control" | tr '\n' ' ')"
[ "$(cat "$control/shlibs")" = "libpigmo 1 libpigmo1 (>= $version)" ] || problem "$lib: shlibs is $(cat "$control/shlibs")"
grep -qx 'activate-noawait ldconfig' "$control/triggers" || problem "$lib: no ldconfig trigger"
# The symbols file lists what the library exports, no more, no less.
root=build-package/libpigmo1.root
rm -rf "$root" && mkdir -p "$root" && dpkg-deb --extract "$lib" "$root"
# (-c4 fails on a new symbol; one gone, if listed at this very version, is
# only left out of the output.)
dpkg-gensymbols -q -plibpigmo1 -v"$version" -P"$root" -e"$root/usr/lib/$multiarch/libpigmo.so.1" \
  -I"$control/symbols" -Obuild-package/libpigmo1.symbols.generated -c4 >&2 &&
  diff "$control/symbols" build-package/libpigmo1.symbols.generated >&2 ||
  problem "$lib: its symbols file differs from the library's exports"
# pigmo.pc names the packages' prefix and folders.
pc=$(dpkg-deb --fsys-tarfile "$dev" | tar -xOf - "./usr/lib/$multiarch/pkgconfig/pigmo.pc")
grep -qx 'prefix=/usr' <<<"$pc" || problem "$dev: pigmo.pc's prefix is not /usr"
grep -qxF "libdir=\${prefix}/lib/$multiarch" <<<"$pc" || problem "$dev: pigmo.pc's libdir is not /usr/lib/$multiarch"

# Each page as PACKAGE:PATH below /usr/share/man.
for packaged in "$gui:man1/PigmoCmd.1" "$gui:man1/Pigmo.1" "$dev:man3/pigmo.3"; do
  deb=${packaged%%:*}
  page=${packaged#*:}
  text="build-package/$(basename "$page").packaged"
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/man/$page.gz" | gunzip > "$text"
  [ -z "$(mandoc -Tlint "$text" 2>&1)" ] || problem "mandoc finds fault with $page"
  [ -z "$(groff -ww -z -man "$text" 2>&1)" ] || problem "groff finds fault with $page"
done

# The desktop entry as installed: file managers read it to offer "Open with".
entry="build-package/packaged/pigmo.desktop"
mkdir -p "$(dirname "$entry")"
dpkg-deb --fsys-tarfile "$gui" | tar -xOf - ./usr/share/applications/pigmo.desktop > "$entry"
findings=$(desktop-file-validate "$entry" 2>&1) || problem "desktop-file-validate rejects the desktop entry"
[ -z "$findings" ] || { echo "$findings" >&2; problem "desktop-file-validate finds fault with the desktop entry"; }
grep -qx 'Exec=Pigmo %f' "$entry" || problem "the desktop entry does not pass the file to Pigmo"
grep -q '^MimeType=.*image/png;' "$entry" || problem "the desktop entry lists no image types"

status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$gui" "$cli" "$lib" "$dev" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || problem "lintian reports errors"

# The Python module: python3-pigmo, its files in Debian's dist-packages,
# tied to libpigmo1 of its own version and to this Python, lintian clean;
# then imported and used by a clean interpreter (no environment, no user
# site) from the two packages unpacked alone.
python=$(grep '/python3-pigmo_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no python3-pigmo package" >&2; exit 1; }
modules=./usr/lib/python3/dist-packages/pigmo
# The module's own version is the library's, the first three parts of the packages'.
pigmo_version=$(cut -d. -f1-3 <<<"$version")
extension=$(dpkg-deb --contents "$python" | awk '{print $6}' | grep -o '_pigmo\.cpython-[^/]*\.so$' || true)
expect_files "$python" "$modules-$pigmo_version.dist-info/METADATA
$modules-$pigmo_version.dist-info/top_level.txt
$modules/__init__.py
$modules/$extension
$modules/_pigmo.pyi
$modules/_pillow.py
$modules/batch.py
$modules/py.typed
./usr/share/doc/python3-pigmo/README.md
./usr/share/doc/python3-pigmo/changelog.gz
./usr/share/doc/python3-pigmo/copyright"
[ "$(field "$python" Package)" = python3-pigmo ] || problem "$python: Package is $(field "$python" Package)"
[ "$(field "$python" Section)" = python ] || problem "$python: Section is $(field "$python" Section)"
[ "$(field "$python" Description | wc -l)" -ge 3 ] || problem "$python: no long description"
python_depends=$(field "$python" Depends | tr ',' '\n' | sed 's/^ *//;s/ *$//')
read -r major minor < <(/usr/bin/python3 -c 'import sys; print(*sys.version_info[:2])')
for package in "libpigmo1 (= $(field "$python" Version))" "python3 (>= $major.$minor~)" "python3 (<< $major.$((minor + 1)))" \
  python3-numpy; do
  grep -qxF "$package" <<<"$python_depends" || problem "$python: Depends lacks $package"
done
# Computed from the extension.
for package in libc6 libstdc++6; do
  grep -q "^$package\b" <<<"$python_depends" || problem "$python: Depends lacks $package"
done
python_root=$PWD/build-package/python3-pigmo.root
rm -rf "$python_root" && mkdir -p "$python_root"
dpkg-deb --extract "$python" "$python_root" && dpkg-deb --extract "$lib" "$python_root"
if ! env -i LD_LIBRARY_PATH="$python_root/usr/lib/$multiarch" /usr/bin/python3 -I -c '
import sys
sys.path.insert(0, sys.argv[1])
import numpy, pigmo
assert pigmo.__file__.startswith(sys.argv[1]), pigmo.__file__
red, blue = [255, 0, 0, 255], [0, 0, 255, 255]
pixels = numpy.array([[red, blue], [[9, 9, 9, 0], red]], numpy.uint8)
palette, indices = pigmo.quantize(pixels)
assert sorted(palette.tolist()) == sorted([red, blue, [0, 0, 0, 0]]) and palette[-1].tolist() == [0, 0, 0, 0]
assert palette[indices].tolist() == [[red, blue], [[0, 0, 0, 0], red]], (palette, indices)
assert pigmo.library_version() == pigmo.__version__
import importlib.metadata
metadata = importlib.metadata.metadata("pigmo")
assert metadata["Version"] == pigmo.__version__ and metadata["Summary"] and metadata["License"], dict(metadata)
' "$python_root/usr/lib/python3/dist-packages" >&2; then
  problem "$python: the module does not import and quantize from the unpacked packages, or has no metadata"
fi
pip_list=$(/usr/bin/python3 -m pip list --disable-pip-version-check --path "$python_root/usr/lib/python3/dist-packages" \
  --format freeze 2>&1)
[ "$pip_list" = "pigmo==$pigmo_version" ] || problem "$python: pip list shows: $pip_list"
status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$python" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || problem "lintian reports errors in $python"

[ "$fail" -eq 0 ] || exit 1
echo "check-package: $gui, $cli, $lib, $dev and $python are fine"
