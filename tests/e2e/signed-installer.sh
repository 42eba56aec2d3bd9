#!/usr/bin/env bash
# signed-installer.sh SOURCE BUILD OUT: makes a throwaway key and self-signed certificate, builds the
# win32 tree in BUILD with TRAMEVO_SIGN_PKCS12 set to them, and checks what the build signed:
# osslsigncode verifies it (SHA-256, no timestamp); it is the unsigned image byte for byte but for
# the CheckSum and the certificate directory entry, with the table after it; peres lists the same
# resources; the password shows in no output or file of the build; and `peres set --strip-signature`
# gives back the unsigned image. Leaves unsigned/, signed/ and stripped/InstalaTramevo.exe in OUT
# for the Wine test.
set -euo pipefail
source_dir=$1 build=$2 out=$3

fail() { echo "signed-installer: $*" >&2; exit 1; }
show_on_failure() { "$@" >"$out/step.log" 2>&1 || { cat "$out/step.log" >&2; fail "failed: $1 ${2:-}"; }; }

rm -rf "$out"
mkdir -p "$out/key" "$out/unsigned" "$out/signed" "$out/stripped"
key=$out/key
openssl rand -hex 24 >"$key/password"
password=$(cat "$key/password")
show_on_failure openssl req -x509 -newkey rsa:2048 -nodes -keyout "$key/signer.key" -out "$key/signer.crt" -days 2 \
  -subj "/CN=Tramevo test signer" -addext "extendedKeyUsage=codeSigning"
show_on_failure openssl pkcs12 -export -inkey "$key/signer.key" -in "$key/signer.crt" -out "$key/signer.p12" \
  -passout "file:$key/password"

cd "$source_dir"
cmake --preset win32 -B "$build" -DTRAMEVO_TESTS=OFF -DTRAMEVO_SIGN_PKCS12="$key/signer.p12" \
  -DTRAMEVO_SIGN_PASSWORD_FILE="$key/password" >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; fail "configuring $build failed"; }
# Verbose, so that every command line is in the log.
cmake --build "$build" --target InstalaTramevo --parallel 8 --verbose >"$out/build.log" 2>&1 ||
  { cat "$out/build.log" >&2; fail "building $build failed"; }
grep -q "SignImage.cmake" "$out/build.log" || fail "the build did not sign InstalaTramevo.exe"
if grep -rqaF "$password" "$out/configure.log" "$out/build.log" "$build"; then
  fail "the password shows in the build's output or files"
fi

unsigned=$out/unsigned/InstalaTramevo.exe signed=$out/signed/InstalaTramevo.exe stripped=$out/stripped/InstalaTramevo.exe
cp "$build/installer/InstalaTramevo-unsigned.exe" "$unsigned"
cp "$build/InstalaTramevo.exe" "$signed"

osslsigncode verify -in "$signed" -CAfile "$key/signer.crt" >"$out/verify.log" 2>&1 ||
  { cat "$out/verify.log" >&2; fail "osslsigncode does not verify $signed"; }
grep -Eq "Message digest algorithm *: SHA256" "$out/verify.log" || fail "the signature's digest is not SHA-256"
grep -q "Timestamp is not available" "$out/verify.log" || fail "the signature has a timestamp"

/usr/bin/python3 - "$unsigned" "$signed" <<'PY' || fail "the signed file is not the unsigned image with a table after it"
import struct, sys
unsigned, signed = (open(path, "rb").read() for path in sys.argv[1:])
optional = struct.unpack_from("<I", unsigned, 60)[0] + 24
checksum, directory = optional + 64, optional + 96 + 8 * 4
offset, size = struct.unpack_from("<II", signed, directory)
mask = lambda image: image[:checksum] + image[checksum + 4:directory] + image[directory + 8:len(unsigned)]
assert mask(signed) == mask(unsigned), "bytes of the image changed"
assert offset == len(unsigned) and offset + size == len(signed), (offset, size, len(unsigned), len(signed))
PY

peres=$build/host-tools/bin/peres
cmp -s <("$peres" list --crc32 "$unsigned") <("$peres" list --crc32 "$signed") ||
  fail "peres lists the signed file differently from the unsigned one"
"$peres" info "$signed" >"$out/info.log"
grep -Eq "^Certificate table  offset 0x[0-9A-F]{8} size 0x[0-9A-F]{8}$" "$out/info.log" ||
  fail "peres info shows no certificate table"
grep -Eq "^  1  offset 0x[0-9A-F]{8} length 0x[0-9A-F]{8} revision 0x0200 type 2 \(PKCS#7 signed data\)$" \
  "$out/info.log" || fail "peres info shows no PKCS#7 record"

# Setting a payload to its own bytes with the signature stripped gives the unsigned image back.
"$peres" extract "$signed" 10 PELVARO.CFG 1046 -o "$out/PELVARO.CFG.zlib"
"$peres" set "$signed" 10 PELVARO.CFG 1046 "$out/PELVARO.CFG.zlib" --strip-signature -o "$stripped" 2>"$out/strip.log" ||
  { cat "$out/strip.log" >&2; fail "peres set --strip-signature failed"; }
[ ! -s "$out/strip.log" ] || { cat "$out/strip.log" >&2; fail "peres set --strip-signature warned"; }
/usr/bin/python3 - "$stripped" <<'PY' || fail "the stripped file has a certificate table or a wrong checksum"
import sys
import pefile
pe = pefile.PE(sys.argv[1])
security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[4]
assert security.VirtualAddress == 0 and security.Size == 0, security
assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "checksum"
PY
cmp -s "$stripped" "$unsigned" || fail "the stripped file differs from the unsigned one"
echo "signed-installer: signed, verified and stripped in $out"
