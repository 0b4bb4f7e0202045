#pragma once
// What the preprocessor library produces during a run: the captured text and where its messages go.
#include "shader-language/sl_CodeWriter.h"
#include "shader-language/sl_Messages.h"

#include <cstddef>

namespace sl {

// The capture stream: the bytes of the current run's text, in the order the library produced them.
struct McppOutput {
  char* data = nullptr;
  size_t written = 0;
  size_t capacity = 0;

  void clear() { written = 0; }
  void write(const void* bytes, size_t n);
  void write_uint8(unsigned char c) { write(&c, 1); }
  ~McppOutput();
};

extern McppOutput mcpp_output;
extern MessageCollector* mcpp_messages;

// The library's character, text and formatted output functions; destination 0 is the text, 1 the messages.
int mcpp_output_char(int character, int destination);
int mcpp_output_text(const char* text, int destination);
int mcpp_output_format(int destination, const char* format, ...);

} // namespace sl
