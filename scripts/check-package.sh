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

[ "$fail" -eq 0 ] || exit 1
echo "check-package: $gui and $cli are fine"
