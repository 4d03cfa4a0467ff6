#!/bin/sh
# make_examples.sh - writes the small sample files of the cookbook into the
# folder given (default: the folder of this script). Every byte is spelled
# out here, so the files can be checked against what they are meant to hold.
set -eu
out=${1:-$(dirname "$0")}

# Writes each hexadecimal byte given.
bytes() {
  for h in "$@"; do
    printf "\\$(printf '%03o' "0x$h")"
  done
}

# Integers of two, three and four bytes, least significant byte first (le)
# or most significant byte first (be). Negative numbers are two's complement.
le16() { bytes "$(printf %02x $(($1 & 255)))" "$(printf %02x $(($1 >> 8 & 255)))"; }
be16() { bytes "$(printf %02x $(($1 >> 8 & 255)))" "$(printf %02x $(($1 & 255)))"; }
le24() { le16 $(($1 & 65535)); bytes "$(printf %02x $(($1 >> 16 & 255)))"; }
be24() { bytes "$(printf %02x $(($1 >> 16 & 255)))"; be16 $(($1 & 65535)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
be32() { be16 $(($1 >> 16 & 65535)); be16 $(($1 & 65535)); }

# picture.bmp: a 2 x 2 picture of 24-bit pixels. The 14-byte file header
# ("BM", file size, two reserved words, offset of the pixels), the 40-byte
# information header, then two rows of two pixels, each row padded to 8 bytes.
{
  printf BM; le32 70; le16 0; le16 0; le32 54
  le32 40; le32 2; le32 2; le16 1; le16 24; le32 0; le32 16
  le32 2835; le32 2835; le32 0; le32 0
  bytes 00 00 ff ff ff ff 00 00  ff 00 00 00 ff 00 00 00
} >"$out/picture.bmp"

# tone.wav: a RIFF header, a "fmt " chunk (PCM, one channel, 8000 samples a
# second of 16 bits) and a "data" chunk of eight signed samples.
{
  printf RIFF; le32 52; printf WAVE
  printf 'fmt '; le32 16; le16 1; le16 1; le32 8000; le32 16000; le16 2; le16 16
  printf data; le32 16
  for s in 0 1000 2000 1000 0 -1000 -2000 -1000; do le16 "$s"; done
} >"$out/tone.wav"

# parts-le.bin and parts-be.bin: the same table of four parts, each a 16-bit
# part number, a signed 32-bit change of stock, a 24-bit serial number and a
# four-letter code, in the two byte orders.
part() {
  "${1}16" "$2"; "${1}32" "$3"; "${1}24" "$4"; printf %s "$5"
}
{
  part le 101 250 70000 BOLT; part le 102 -12 1234567 NUTS
  part le 103 0 16777215 PINS; part le 104 -3000 42 GEAR
} >"$out/parts-le.bin"
{
  part be 101 250 70000 BOLT; part be 102 -12 1234567 NUTS
  part be 103 0 16777215 PINS; part be 104 -3000 42 GEAR
} >"$out/parts-be.bin"

# reals.bin: five six-byte reals (an exponent byte biased by 129, then 39
# bits of fraction and the sign in the top bit of the last byte): 1, 2.5,
# -0.75, 1000 and 0.
{
  bytes 81 00 00 00 00 00
  bytes 82 00 00 00 00 20
  bytes 80 00 00 00 00 c0
  bytes 8a 00 00 00 00 7a
  bytes 00 00 00 00 00 00
} >"$out/reals.bin"

# strings.bin: three commands, each a 16-bit id, a name of up to eight
# characters after a length byte (the field is always nine bytes) and a
# zero-terminated help text.
{
  le16 1; bytes 04; printf 'open\0\0\0\0'; printf 'Open a file\0'
  le16 2; bytes 04; printf 'save\0\0\0\0'; printf 'Save it\0'
  le16 3; bytes 04; printf 'quit\0\0\0\0'; printf 'Leave\0'
} >"$out/strings.bin"

# index.bin: three entries of an index of a long recording, 26 bytes each: a
# 64-bit byte offset into the data, a signed 64-bit time in microseconds, a
# 64-bit id and a gain as a half float (sign, five exponent bits biased by
# 15, ten fraction bits). The 64-bit values are written as two 32-bit halves,
# the low one first.
{
  le32 0; le32 0;            le32 -1500000; le32 -1
  le32 0x89abcdef; le32 0x01234567;  le16 0x3c00    # 1.0
  le32 0; le32 1;            le32 0; le32 0
  le32 0x76543210; le32 0xfedcba98;  le16 0x3800    # 0.5
  le32 0; le32 3;            le32 0x1dd76000; le32 0x14
  le32 0xff; le32 0;                 le16 0xc080    # -2.25
} >"$out/index.bin"
