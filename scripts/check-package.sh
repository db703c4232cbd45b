#!/usr/bin/env bash
# Builds the Debian packages and checks them: the files each holds (exactly
# these, nothing else, all owned by root), their control fields, the manual
# pages and the desktop entry as packaged, and lintian with no errors.
#
# Lintian warnings kept: none (lintian 2.116, also with --pedantic). With
# --info it notes binary-has-unneeded-section .comment: CPack strips debug
# symbols but keeps the compiler's version note, which costs a few hundred
# bytes. Its notice about running as root is not a finding about the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's own output goes to standard error as it comes; only the
# packages' paths are kept.
debs=$(scripts/package.sh build-package | tee >(cat >&2) | grep '\.deb$')
gui=$(grep '/pigmo_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no pigmo package" >&2; exit 1; }
cli=$(grep '/pigmo-cli_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no pigmo-cli package" >&2; exit 1; }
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

for page in PigmoCmd Pigmo; do
  text="build-package/$page.1.packaged"
  dpkg-deb --fsys-tarfile "$gui" | tar -xOf - "./usr/share/man/man1/$page.1.gz" | gunzip > "$text"
  [ -z "$(mandoc -Tlint "$text" 2>&1)" ] || problem "mandoc finds fault with $page(1)"
  [ -z "$(groff -ww -z -man "$text" 2>&1)" ] || problem "groff finds fault with $page(1)"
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
report=$(lintian --fail-on error --tag-display-limit 0 "$gui" "$cli" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || problem "lintian reports errors"

# The Python module: python3-pigmo, its files in Debian's dist-packages,
# tied to libpigmo1 of its own version and to this Python, lintian clean;
# then imported and used by a clean interpreter (no environment, no user
# site) from the two packages unpacked alone.
python=$(grep '/python3-pigmo_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no python3-pigmo package" >&2; exit 1; }
library=$(grep '/libpigmo1_.*_amd64\.deb$' <<<"$debs") || { echo "check-package: no libpigmo1 package" >&2; exit 1; }
modules=./usr/lib/python3/dist-packages/pigmo
extension=$(dpkg-deb --contents "$python" | awk '{print $6}' | grep -o '_pigmo\.cpython-[^/]*\.so$' || true)
expect_files "$python" "$modules/__init__.py
$modules/$extension
$modules/_pigmo.pyi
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
dpkg-deb --extract "$python" "$python_root" && dpkg-deb --extract "$library" "$python_root"
if ! env -i LD_LIBRARY_PATH="$python_root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" /usr/bin/python3 -I -c '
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
' "$python_root/usr/lib/python3/dist-packages" >&2; then
  problem "$python: the module does not import and quantize from the unpacked packages"
fi
status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$python" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || problem "lintian reports errors in $python"

[ "$fail" -eq 0 ] || exit 1
echo "check-package: $gui and $cli are fine"
