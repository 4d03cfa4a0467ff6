// output_name.h - names of the outputs made beside their inputs.
#ifndef QJ_DRIVER_OUTPUT_NAME_H_
#define QJ_DRIVER_OUTPUT_NAME_H_

// Returns a new string (free it) holding `source` with everything from the
// last "." of its last component replaced by `extension`, or with the
// extension appended when that component holds no "." after its first
// character. The folder part is kept as it is. Returns null when memory runs
// out.
char* make_output_name(const char* source, const char* extension);

// The outputs a run has made so far beside its inputs, so that a second
// input whose output has the same name does not replace the first one's.
struct OutputClaims {
  char** outputs;       // full names (malloc'd)
  const char** inputs;  // the input each came from, as named on the line
  int count;
  int capacity;
};

// 1 when no earlier input of the run has `output_name` as its output, and
// it is noted as `input_name`'s; else 0 after "%s: its output %s would
// replace that of %s.". A note that finds no memory is not kept.
int claim_output(OutputClaims* claims, const char* output_name,
                 const char* input_name);

void free_output_claims(OutputClaims* claims);

#endif  // QJ_DRIVER_OUTPUT_NAME_H_
