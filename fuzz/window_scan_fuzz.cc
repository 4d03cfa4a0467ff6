// window_scan_fuzz.cc - the window scans of the record writer against the C
// library's sscanf. The first byte chooses the conversion and the width, the
// rest (up to its first zero byte, where sscanf's string ends) is the text.
// Where a window scan decides, it must take the characters that sscanf takes
// and store the value that sscanf stores.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/in_stream.h"
#include "write/window_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned choice = data[0];
  std::string text((const char*)data + 1, size - 1);
  text.resize(strlen(text.c_str()));
  InStream in;
  in_open_memory(&in, text.data(), text.size());

  const int kind = choice % 5;  // d, u, x, f, lf
  if (kind < 3) {
    const char letter = "dux"[kind];
    const int width = 1 + (int)(choice / 5) % 24;
    ScannedInteger n;
    int result = scan_integer_in_window(&in, width, letter == 'x' ? 16 : 10,
                                        &n);
    if (result == SCAN_UNDECIDED) {
      if (in.next != 0) abort();
      return 0;
    }
    char conversion[16];
    snprintf(conversion, sizeof conversion, "%%%dll%c%%n", width, letter);
    long long stored = 0;
    int taken = -1;
    if (sscanf(text.c_str(), conversion, &stored, &taken) != result ||
        (size_t)taken != in.next || n.overflow)
      abort();
    uint64_t want = n.negative ? 0 - n.magnitude : n.magnitude;
    if (letter == 'd') {  // strtoll saturates
      if (!n.negative && n.magnitude > (uint64_t)INT64_MAX) want = INT64_MAX;
      if (n.negative && n.magnitude > (uint64_t)INT64_MAX + 1)
        want = (uint64_t)INT64_MIN;
    }
    if ((uint64_t)stored != want) abort();
    return 0;
  }

  int taken = -1;
  int result;
  int same;
  if (kind == 3) {
    float ours = 0, theirs = 0;
    result = scan_floating_in_window(&in, &ours);
    if (result == SCAN_UNDECIDED) return in.next == 0 ? 0 : (abort(), 0);
    same = sscanf(text.c_str(), "%f%n", &theirs, &taken) == result &&
           memcmp(&ours, &theirs, sizeof ours) == 0;
  } else {
    double ours = 0, theirs = 0;
    result = scan_floating_in_window(&in, &ours);
    if (result == SCAN_UNDECIDED) return in.next == 0 ? 0 : (abort(), 0);
    same = sscanf(text.c_str(), "%lf%n", &theirs, &taken) == result &&
           memcmp(&ours, &theirs, sizeof ours) == 0;
  }
  if (!same || (size_t)taken != in.next) abort();
  return 0;
}
