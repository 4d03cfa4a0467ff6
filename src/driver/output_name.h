// output_name.h - names of the outputs made beside their inputs.
#ifndef QJ_DRIVER_OUTPUT_NAME_H_
#define QJ_DRIVER_OUTPUT_NAME_H_

// Returns a new string (free it) holding `source` with everything from the
// last "." of its last component replaced by `extension`, or with the
// extension appended when that component holds no "." after its first
// character. The folder part is kept as it is. Returns null when memory runs
// out.
char* make_output_name(const char* source, const char* extension);

#endif  // QJ_DRIVER_OUTPUT_NAME_H_
