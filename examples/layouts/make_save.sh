#!/bin/sh
# make_save.sh - writes save.bin, the save file that save.qjl describes, into
# the folder given (default: the folder of this script). Every byte is
# spelled out here, so the file can be checked against what it holds.
set -eu
out=${1:-$(dirname "$0")}

# Writes each hexadecimal byte given.
bytes() {
  for h in "$@"; do
    printf "\\$(printf '%03o' "0x$h")"
  done
}

# Integers of two and four bytes, least significant byte first.
le16() { bytes "$(printf %02x $(($1 & 255)))" "$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

# An item of the table: id, count, weight (a float, given as its four bytes
# least significant first) and an eight-character name, padded with spaces.
item() { le16 "$1"; le16 "$2"; bytes $3; printf '%-8s' "$4"; }

{
  # The header (20 bytes): "QJSV", version 2, three items, the table at 32,
  # 1500 gold, level 7, flags 0x81, two bytes of padding; then 12 bytes
  # that nothing uses, up to the table.
  printf QJSV; le16 2; le16 3; le32 32; le32 1500; bytes 07 81 00 00
  bytes 00 00 00 00 00 00 00 00 00 00 00 00
  item 1 10 "00 00 20 3f" rope       # 0.625
  item 2 1 "00 00 a0 40" lantern     # 5.0
  item 7 250 "cd cc cc 3d" arrow     # 0.1
  # The player's name after the table, at 32 + 3 * 16 = 80.
  bytes 05; printf Ada_L
} >"$out/save.bin"
