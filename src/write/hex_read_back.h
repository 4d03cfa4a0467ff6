// hex_read_back.h - turns a hex dump back into bytes.
#ifndef QJ_WRITE_HEX_READ_BACK_H_
#define QJ_WRITE_HEX_READ_BACK_H_

#include "platform/in_stream.h"
#include "platform/out_stream.h"

// Reads values with "%2x" one after the other and writes each as one byte,
// until the end of the text or the first text that is no such value; that
// text is left unread. Prints nothing.
void read_hex_bytes(InStream* text, OutStream* binary);

// 1 (the default): whole lines of hex pairs are read with the processor's
// vector instructions where it has them. The tests set 0 to check the plain
// loop.
extern int hex_read_vectors;

#endif  // QJ_WRITE_HEX_READ_BACK_H_
