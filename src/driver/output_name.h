// output_name.h - names of the outputs made beside their inputs.
#ifndef QJ_DRIVER_OUTPUT_NAME_H_
#define QJ_DRIVER_OUTPUT_NAME_H_

// Returns a new string (free it) holding `source` with everything from its
// last "." replaced by `extension`, or with the extension appended when the
// name holds no ".". The last "." is looked for in the whole name, directory
// part included. Returns null when memory runs out.
char* make_output_name(const char* source, const char* extension);

#endif  // QJ_DRIVER_OUTPUT_NAME_H_
