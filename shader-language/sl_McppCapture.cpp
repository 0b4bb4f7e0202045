#include "shader-language/sl_McppCapture.h"

#include "Core/core_Format.h"
#include "Core/mem_Allocator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sl {

// Defined in this order so that they are built in this order before the program starts.
Array<McppFile> mcpp_files(&mem::tmp_mem());
PathName mcpp_base_dir;
OutMemStream mcpp_output(mem::tmp_mem());
MessageCollector* mcpp_messages = nullptr;

int mcpp_output_char(int character, int destination)
{
  if (destination == 0) mcpp_output.write_uint8(uint8_t(character));
  return 0;
}

int mcpp_output_text(const char* text, int destination)
{
  if (!text) return 0;
  if (destination == 0) {
    mcpp_output.write(text, uint32_t(strlen(text)));
  } else if (destination == 1 && mcpp_messages) {
    char buffer[4096];
    format_string(buffer, sizeof(buffer), "%s\n", text);
    mcpp_messages->add_error(buffer);
  }
  return 0;
}

int mcpp_output_format(int destination, const char* format, ...)
{
  if (!format || (destination != 0 && destination != 1)) return 0;
  char local[2048];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(local, sizeof(local), format, args);
  va_end(args);
  if (n >= 0 && size_t(n) >= sizeof(local) && destination == 0) {
    // Preprocessed text is never cut: a long expansion would otherwise lose the rest of its line.
    auto* big = static_cast<char*>(mem::tmp_mem().alloc(size_t(n) + 1));
    if (big) {
      vsnprintf(big, size_t(n) + 1, format, again);
      mcpp_output.write(big, uint32_t(n));
      mem::tmp_mem().free(big);
      va_end(again);
      return 0;
    }
  }
  va_end(again);
  if (n < 0) return 0;
  return mcpp_output_text(local, destination);
}

} // namespace sl
