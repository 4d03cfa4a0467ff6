// settings.cc - the process-wide settings, defined once.
#include "driver/settings.h"

int hex_mode = 0;
int char_mode = 0;
int line_width = 16;
int show_offsets = 0;
int formatted_mode = 0;
unsigned default_item_flags = 0;
unsigned char* line_buffer = nullptr;
int64_t text_line = 0;
