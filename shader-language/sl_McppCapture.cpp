#include "shader-language/sl_McppCapture.h"

#include "Core/mem_Allocator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sl {

McppOutput mcpp_output;
MessageCollector* mcpp_messages = nullptr;

void McppOutput::write(const void* bytes, size_t n)
{
  if (written + n > capacity) {
    size_t grown = capacity ? capacity * 2 : 4096;
    while (grown < written + n) grown *= 2;
    void* p = mem::tmp_mem().realloc(data, grown);
    if (!p) return;
    data = static_cast<char*>(p);
    capacity = grown;
  }
  memcpy(data + written, bytes, n);
  written += n;
}

McppOutput::~McppOutput()
{
  if (data) mem::tmp_mem().free(data);
  data = nullptr;
}

int mcpp_output_char(int character, int destination)
{
  if (destination == 0) mcpp_output.write_uint8((unsigned char)character);
  return 0;
}

int mcpp_output_text(const char* text, int destination)
{
  if (!text) return 0;
  if (destination == 0) {
    mcpp_output.write(text, strlen(text));
  } else if (destination == 1 && mcpp_messages) {
    char buffer[4096];
    snprintf(buffer, sizeof(buffer), "%s\n", text);
    mcpp_messages->add_error(buffer);
  }
  return 0;
}

int mcpp_output_format(int destination, const char* format, ...)
{
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int n = format ? vsnprintf(buffer, sizeof(buffer), format, args) : -1;
  va_end(args);
  if (n < 0) return 0;
  return mcpp_output_text(buffer, destination);
}

} // namespace sl
