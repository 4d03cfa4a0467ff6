// conversion_tables.h - the printf and scanf conversions that the record
// text of each type code matches, for the tests that hold the dump's and
// the writer's own formatting and scanning to the C library.
#ifndef QJ_TESTS_CONVERSION_TABLES_H_
#define QJ_TESTS_CONVERSION_TABLES_H_

#include "format/record_format.h"

// printf conversions by type code T_IGNORE to T_F80: [type][0] plain,
// [type][1] F_ZERO. Each takes the width first; the floating ones then the
// precision. The F_ZERO conversions of the signed and floating types carry
// the space flag, so a value without a minus sign gets a blank where the
// sign would be. T_S24 is passed as a long, like T_S32; the 64-bit types as
// a long long, and a half float, widened, as a double.
inline constexpr const char* output_formats[][2] = {
    {"", ""},                // T_IGNORE
    {"%*d", "% 0*d"},        // T_S8
    {"%*hd", "% 0*hd"},      // T_S16
    {"%*ld", "% 0*ld"},      // T_S24
    {"%*ld", "% 0*ld"},      // T_S32
    {"%*lld", "% 0*lld"},    // T_S64
    {"%*u", "%0*u"},         // T_U8
    {"%*hu", "%0*hu"},       // T_U16
    {"%*lu", "%0*lu"},       // T_U24
    {"%*lu", "%0*lu"},       // T_U32
    {"%*llu", "%0*llu"},     // T_U64
    {"%*x", "%0*x"},         // T_X8
    {"%*hx", "%0*hx"},       // T_X16
    {"%*lx", "%0*lx"},       // T_X24
    {"%*lx", "%0*lx"},       // T_X32
    {"%*llx", "%0*llx"},     // T_X64
    {"%*.*f", "% 0*.*f"},    // T_F16
    {"%*.*f", "% 0*.*f"},    // T_F32
    {"%*.*f", "% 0*.*f"},    // T_REAL48
    {"%*.*f", "% 0*.*f"},    // T_F64
    {"%*.*Lf", "% 0*.*Lf"},  // T_F80
};
static_assert(sizeof output_formats / sizeof *output_formats == T_F80 + 1);

// In place of output_formats for a floating item with F_EXP, by code -
// T_F16.
inline constexpr const char* exponent_formats[][2] = {
    {"%*.*e", "% 0*.*e"},    // T_F16
    {"%*.*e", "% 0*.*e"},    // T_F32
    {"%*.*e", "% 0*.*e"},    // T_REAL48
    {"%*.*e", "% 0*.*e"},    // T_F64
    {"%*.*Le", "% 0*.*Le"},  // T_F80
};
static_assert(sizeof exponent_formats / sizeof *exponent_formats ==
              T_F80 - T_F16 + 1);

// scanf conversions of T_F16 .. T_CHAR, by code - T_F16 (an integer's
// takes the item's width). T_F32 reads a float, T_F16, T_REAL48 and T_F64
// a double (the half float is rounded from it), T_F80 a long double; " %c"
// skips white space before the character.
inline constexpr const char* input_formats[] = {
    "%lf",  // T_F16
    "%f",   // T_F32
    "%lf",  // T_REAL48
    "%lf",  // T_F64
    "%Lf",  // T_F80
    " %c",  // T_CHAR
};
static_assert(sizeof input_formats / sizeof *input_formats ==
              T_CHAR - T_F16 + 1);

#endif  // QJ_TESTS_CONVERSION_TABLES_H_
