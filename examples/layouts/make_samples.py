#!/usr/bin/env python3
# make_samples.py - writes tiny.elf and dot.png, the samples of elf64.qjl and
# png.qjl, into the folder given (default: the folder of this script). Every
# field is spelled out here, so the files can be checked against what they
# hold.
import os
import struct
import sys
import zlib

out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(__file__)

# tiny.elf: an x86-64 program of 64 bits, least significant byte first: the
# file header, two program headers (the headers themselves, and a loadable
# segment of code), the code (the system call exit(0)), the names of the
# sections, and three section headers (the null one, .text, .shstrtab).
code = bytes.fromhex('31ff b83c000000 0f05'.replace(' ', ''))
names = b'\0.text\0.shstrtab\0'
phoff, phnum, phentsize = 64, 2, 56
code_at = phoff + phnum * phentsize                # 176
names_at = code_at + len(code)                     # 185
shoff = (names_at + len(names) + 7) // 8 * 8       # 208
shnum, shentsize = 3, 64
base = 0x400000
header = (b'\x7fELF' + bytes([2, 1, 1, 0]) + bytes(8) +
          struct.pack('<HHIQQQIHHHHHH', 2, 62, 1, base + code_at, phoff,
                      shoff, 0, 64, phentsize, phnum, shentsize, shnum, 2))
programs = (
    # PT_PHDR, readable: the program headers.
    struct.pack('<IIQQQQQQ', 6, 4, phoff, base + phoff, base + phoff,
                phnum * phentsize, phnum * phentsize, 8) +
    # PT_LOAD, readable and executable: the whole file.
    struct.pack('<IIQQQQQQ', 1, 5, 0, base, base, names_at, names_at,
                0x1000))
sections = (
    bytes(shentsize) +
    # .text: PROGBITS, allocated and executable.
    struct.pack('<IIQQQQIIQQ', 1, 1, 6, base + code_at, code_at, len(code),
                0, 0, 1, 0) +
    # .shstrtab: STRTAB.
    struct.pack('<IIQQQQIIQQ', 7, 3, 0, 0, names_at, len(names), 0, 0, 1, 0))
elf = header + programs + code + names
elf += bytes(shoff - len(elf)) + sections
with open(os.path.join(out, 'tiny.elf'), 'wb') as f:
    f.write(elf)

# dot.png: one pixel of 8-bit RGB, a dark red, as the chunks IHDR, IDAT (the
# filter byte and the pixel, compressed) and IEND, each with its CRC.
def chunk(kind, body):
    return (struct.pack('>I', len(body)) + kind + body +
            struct.pack('>I', zlib.crc32(kind + body)))

png = (b'\x89PNG\r\n\x1a\n' +
       chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\x00\x80\x00\x00', 9)) +
       chunk(b'IEND', b''))
with open(os.path.join(out, 'dot.png'), 'wb') as f:
    f.write(png)
