// python_check.h - runs a Python checker of qj's output, a reference that
// qj's code did not produce.
#ifndef QJ_TESTS_PYTHON_CHECK_H_
#define QJ_TESTS_PYTHON_CHECK_H_

#include <string>

// Whether python3 runs here (the tests that need it skip otherwise).
bool have_python();

// Runs `script` as `python3 check.py DATA STYLE LAYOUT OUTPUT` in a fresh
// folder that holds the data and the output as files, and returns what it
// prints, its last line ends taken off ("ok" when the checker agrees).
std::string run_python_checker(const char* script, const std::string& data,
                               const std::string& style,
                               const std::string& layout,
                               const std::string& output);

#endif  // QJ_TESTS_PYTHON_CHECK_H_
