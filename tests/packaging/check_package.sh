#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks what it holds: the
# control fields, the file list, the desktop entry, the AppStream metadata,
# the MIME type, the installed programs and manual pages (unpacked into a
# scratch root), and lintian. Exits 77 (skipped) when a package tool is
# missing; scripts/setup-deps installs them all.
#
#   check_package.sh BUILD-DIR VERSION
set -uo pipefail

build=$1 version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli lintian \
  update-mime-database man; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/setup-deps installs it)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  "$@" >"$work/out" 2>&1 || { fail "$what"; sed 's/^/    /' "$work/out"; }
}

(cd "$build" && cpack -G DEB -B "$work/deb") >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/deb/taluncipher_*.deb 2>/dev/null)
[ -f "$deb" ] || { cat "$work/cpack.log"; echo "FAIL: no .deb"; exit 1; }
echo "package: $(basename "$deb")"

# --- control fields
info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = taluncipher ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
depends=$(field Depends)
for dep in pcscd libc6 libpcsclite1 libqt6widgets6 libqt6core6; do
  grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -q "qt6-translations-l10n" <<<"$(field Recommends)" || fail "Recommends lacks qt6-translations-l10n"
grep -q "conffiles" <<<"$info" || fail "no conffiles in the control area"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null |
  grep -qx /etc/taluncipher/cardbridge.conf || fail "cardbridge.conf is not a conffile"

# --- file list
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
libdir=$(grep -o '^/usr/lib/\([^/]*/\)\?taluncipher/' "$work/files" | head -1)
[ -n "$libdir" ] || fail "no private library folder"
expected=(
  /usr/bin/taluncipher
  /usr/bin/taluncipher-cli
  "${libdir}libcardbridge.so.0"
  "${libdir}libcardbridge.so.$version"
  /usr/share/applications/org.taluncipher.TalunCipher.desktop
  /usr/share/metainfo/org.taluncipher.TalunCipher.metainfo.xml
  /usr/share/mime/packages/taluncipher.xml
  /usr/share/icons/hicolor/scalable/apps/taluncipher.svg
  /usr/share/icons/hicolor/48x48/apps/taluncipher.png
  /usr/share/icons/hicolor/256x256/apps/taluncipher.png
  /usr/share/man/man1/taluncipher.1.gz
  /usr/share/man/man1/taluncipher-cli.1.gz
  /usr/share/bash-completion/completions/taluncipher-cli
  /etc/taluncipher/cardbridge.conf
  /usr/share/doc/taluncipher/copyright
  /usr/share/doc/taluncipher/changelog.gz
)
for path in "${expected[@]}"; do
  grep -qx -- "$path" "$work/files" || fail "the package lacks $path"
done
# Nothing of the build or the tests goes along.
if grep -E 'talun-sim|pcsc-wait|pcsc-hold|_test$|/include/|\.a$' "$work/files"; then
  fail "the package holds files it should not"
fi

# --- unpacked: the programs run from it, the metadata validates
root=$work/root
dpkg-deb -x "$deb" "$root"
check "desktop-file-validate" \
  desktop-file-validate "$root/usr/share/applications/org.taluncipher.TalunCipher.desktop"
grep -q '^MimeType=application/x-taluncipher-encrypted;' \
  "$root/usr/share/applications/org.taluncipher.TalunCipher.desktop" ||
  fail "the desktop entry does not open encrypted files"
check "appstreamcli validate" \
  appstreamcli validate --no-net "$root/usr/share/metainfo/org.taluncipher.TalunCipher.metainfo.xml"

# The MIME type is known by its extension and by its signature.
mkdir -p "$work/mime/packages"
cp "$root/usr/share/mime/packages/taluncipher.xml" "$work/mime/packages/"
check "update-mime-database" update-mime-database "$work/mime"
grep -q 'application/x-taluncipher-encrypted:\*\.qrv' "$work/mime/globs2" ||
  fail "no *.qrv glob in the MIME database"
grep -aq 'QUORVINX' "$work/mime/magic" || fail "no signature in the MIME magic"

out=$("$root/usr/bin/taluncipher-cli" --version 2>&1)
[ "$out" = "taluncipher-cli $version" ] || fail "taluncipher-cli --version printed '$out'"
out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/taluncipher" --version 2>&1)
grep -q "$version" <<<"$out" || fail "taluncipher --version printed '$out'"
for page in taluncipher taluncipher-cli; do
  text=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/$page.1.gz" 2>"$work/man.err" | col -b)
  grep -q "^NAME" <<<"$text" && grep -q "$page" <<<"$text" || fail "man -l $page.1.gz: $(cat "$work/man.err")"
done
text=$(man -l "$root/usr/share/man/man1/taluncipher-cli.1.gz" 2>/dev/null | col -b)
for word in encrypt-file /etc/taluncipher/cardbridge.conf CARDBRIDGE_SERVICE_ACCESS_CODE; do
  grep -q -- "$word" <<<"$text" || fail "the client's manual page does not mention $word"
done
bash -n "$root/usr/share/bash-completion/completions/taluncipher-cli" || fail "completion syntax"
grep -qx 'service_access_code=[0-9A-Fa-f]\{16\}' "$root/etc/taluncipher/cardbridge.conf" ||
  fail "cardbridge.conf holds no service access code"

# --- lintian: no errors (warnings are printed for the record)
lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
sed 's/^/lintian: /' "$work/lintian"
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "package checks passed"
