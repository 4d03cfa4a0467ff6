// value_codec.h - the binary layout of every value type, and the reading and
// writing of values.
//
// A value travels as bytes in the normal (least significant first) layout;
// the byte order of the file is applied by read_value and write_value. The
// conversions between those bytes and host values are done with shifts, so
// the layouts hold on any host.
#ifndef QJ_FORMAT_VALUE_CODEC_H_
#define QJ_FORMAT_VALUE_CODEC_H_

#include <cstdint>

#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Reads one value of n bytes (1 to 10) into bytes[0..n-1] in the normal
// layout; with `reverse` the first byte read goes to bytes[n-1]. Returns 1
// when the end-of-file indicator is not set after the read, 0 when it is.
int read_value(unsigned char* bytes, int n, int reverse, InStream* in);

// Writes bytes[0..n-1], or bytes[n-1] down to bytes[0] with `reverse`.
void write_value(const unsigned char* bytes, int n, int reverse,
                 OutStream* out);

// Puts bytes[0..n) of a value in the normal layout into the file's byte
// order in place: reversed with `reverse`, else as they are.
inline void to_file_order(unsigned char* bytes, int n, int reverse) {
  if (!reverse) return;
  for (int i = 0, j = n - 1; i < j; ++i, --j) {
    unsigned char t = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = t;
  }
}

// Integers of n bytes (1 to 4), least significant byte first.
uint32_t bytes_to_unsigned(const unsigned char* bytes, int n);
void unsigned_to_bytes(uint32_t value, int n, unsigned char* bytes);

// Integers of n bytes (1 to 8), least significant byte first.
uint64_t bytes_to_u64(const unsigned char* bytes, int n);
void u64_to_bytes(uint64_t value, int n, unsigned char* bytes);

// Sign-extends the low `bits` bits (8, 16, 24 or 32) of a value.
int32_t sign_extend(uint32_t value, int bits);

// IEEE 754 single and double precision, lowest byte first.
float bytes_to_float(const unsigned char* bytes);
void float_to_bytes(float value, unsigned char* bytes);
double bytes_to_double(const unsigned char* bytes);
void double_to_bytes(double value, unsigned char* bytes);

// IEEE 754 half precision, lowest byte first. A half widens to a double
// exactly. half_to_bytes rounds to the nearest half, ties to even, as a
// conversion to _Float16 does: magnitudes below the least subnormal become a
// subnormal or a zero of the value's sign as that rounding gives, infinities
// stay infinities and a NaN becomes a quiet NaN of its sign. Returns 0 for a
// finite value that rounds beyond 65504 (bytes then undefined), else 1.
double bytes_to_half(const unsigned char* bytes);
int half_to_bytes(double value, unsigned char* bytes);
// The same widening from the 16 bits of a half, as bytes_to_half gives them.
double half_bits_to_double(uint32_t bits);

// The ten-byte x87 extended format, lowest byte first.
long double bytes_to_f80(const unsigned char* bytes);
void f80_to_bytes(long double value, unsigned char* bytes);

// The six-byte real: exponent byte first, biased by 129.
double real48_to_double(const unsigned char* bytes);
// Rounds to the nearest six-byte real (halfway away from zero). Returns 1
// when the value fits; 0 for 2^127 or more after rounding, an infinity or a
// NaN (bytes then undefined). Magnitudes that round below 2^-128 become zero.
int double_to_real48(double value, unsigned char* bytes);

#endif  // QJ_FORMAT_VALUE_CODEC_H_
