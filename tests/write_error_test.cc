// write_error_test.cc - the first failed write ends a dump or a write at
// once: the input is not read to its end into an output that loses it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dump/hex_dump.h"
#include "dump/record_dump.h"
#include "format/format_parser.h"
#include "test_util.h"
#include "write/hex_read_back.h"
#include "write/record_writer.h"

namespace {

class WriteErrorTest : public SettingsTest {};

enum { INPUT_BYTES = 16 << 20 };

// Runs `work` from `input` into /dev/full, and checks that it stopped after
// reading a small part of it.
template <typename Work>
void expect_stops_early(const std::string& input, Work work) {
  TestInput in(input);
  FILE* full = fopen("/dev/full", "wb");
  ASSERT_NE(nullptr, full);
  OutStream out;
  ASSERT_EQ(1, out_open(&out, full, "full"));
  work(&in.in, &out);
  EXPECT_EQ(1, out.error);
  EXPECT_LT(in_tell(&in.in), (int64_t)input.size() / 4);
  out_close(&out);
  fclose(full);
}

std::string repeated(const std::string& piece) {
  std::string text;
  while (text.size() < INPUT_BYTES) text += piece;
  return text;
}

TEST_F(WriteErrorTest, EachDirectionStopsAtTheFirstFailedWrite) {
  static RecordFormat formats[2];
  ASSERT_EQ(1, parse_record_format(&formats[0], "4b", 0));
  ASSERT_EQ(1, parse_record_format(&formats[1], "8b", 0));
  {
    SCOPED_TRACE("hex dump");
    expect_stops_early(repeated("a"), [this](InStream* in, OutStream* out) {
      HexContext hex = {};
      dump_hex(in, out, -1, &settings_, &hex);
      free_hex_context(&hex);
    });
  }
  {
    SCOPED_TRACE("record dump");
    expect_stops_early(repeated("a"), [this](InStream* in, OutStream* out) {
      dump_records(&formats[0], 1, in, out, -1, &settings_);
    });
  }
  {
    SCOPED_TRACE("hex text read back");
    expect_stops_early(repeated("aa "), [](InStream* in, OutStream* out) {
      read_hex_bytes(in, out);
    });
  }
  {
    SCOPED_TRACE("record write");
    expect_stops_early(repeated("1 2 3 4 5 6 7 8\n"),
                       [this](InStream* in, OutStream* out) {
                         write_records(&formats[1], 1, in, out, &settings_);
                       });
  }
}

}  // namespace
