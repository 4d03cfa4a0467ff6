// python_check.cc - runs a Python checker of qj's output.
#include "python_check.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "cli_run.h"

bool have_python() { return system("python3 -c '' >/dev/null 2>&1") == 0; }

std::string run_python_checker(const char* script, const std::string& data,
                               const std::string& style,
                               const std::string& layout,
                               const std::string& output) {
  char folder[] = "/tmp/qj_python_XXXXXX";
  if (mkdtemp(folder) == nullptr) return "no folder";
  std::string base = folder;
  write_file(base + "/check.py", script);
  write_file(base + "/data", data);
  write_file(base + "/output", output);
  std::string line = "python3 " + base + "/check.py " + base + "/data " +
                     style + " '" + layout + "' " + base + "/output";
  std::string printed;
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return "no python";
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, pipe)) > 0) printed.append(block, n);
  pclose(pipe);
  system(("rm -rf " + base).c_str());
  while (!printed.empty() && printed.back() == '\n') printed.pop_back();
  return printed;
}
