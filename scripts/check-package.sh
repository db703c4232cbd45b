#!/usr/bin/env bash
# Builds the Debian package and checks it: the files it holds (exactly
# these, nothing else), its control fields, and lintian with no errors.
#
# Lintian warnings kept: none at the time of writing. Its notice about
# running as root is not a finding about the package.
set -euo pipefail
cd "$(dirname "$0")/.."

deb=$(scripts/package.sh build-package | tee /dev/stderr | tail -n 1)
[ -f "$deb" ] || { echo "check-package: no package built" >&2; exit 1; }
case "$(basename "$deb")" in
  pigmo_*_amd64.deb) ;;
  *) echo "check-package: unexpected name $deb" >&2; exit 1 ;;
esac

expected_files="./usr/bin/Pigmo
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
actual_files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
if [ "$actual_files" != "$expected_files" ]; then
  echo "check-package: the package holds other files than expected:" >&2
  diff <(echo "$expected_files") <(echo "$actual_files") >&2 || true
  exit 1
fi
if dpkg-deb --contents "$deb" | awk '{print $2}' | grep -qv '^root/root$'; then
  echo "check-package: a file not owned by root" >&2
  exit 1
fi

field() { dpkg-deb --field "$deb" "$1"; }
fail=0
[ "$(field Package)" = pigmo ] || { echo "check-package: Package is $(field Package)" >&2; fail=1; }
[ "$(field Section)" = graphics ] || { echo "check-package: Section is $(field Section)" >&2; fail=1; }
[ -n "$(field Maintainer)" ] || { echo "check-package: no Maintainer" >&2; fail=1; }
# Computed from the binaries: the console tool's codecs and the dialog's Qt.
for library in libc6 libpng16-16 libjpeg62-turbo libtiff6 libwebp7 liblcms2-2 libqt6widgets6; do
  field Depends | grep -q "\b$library\b" || { echo "check-package: Depends lacks $library" >&2; fail=1; }
done
[ "$(field Description | wc -l)" -ge 3 ] || { echo "check-package: no long description" >&2; fail=1; }
[ "$fail" -eq 0 ] || exit 1

for page in PigmoCmd Pigmo; do
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/man/man1/$page.1.gz" | gunzip > "build-package/$page.1.check"
  mandoc -Tlint -W warning "build-package/$page.1.check"
  groff -ww -z -man "build-package/$page.1.check" 2>&1 | { ! grep .; }
done

status=0
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "check-package: lintian reports errors" >&2; exit 1; }
echo "check-package: $deb is fine"
