// Expressions come from data files: whatever the bytes, evaluation and the error report must stay inside
// their buffers and end.
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/core_ExpressionEvaluator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0 || size > 8192) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (std::strlen(text.c_str()) == 0) return 0;
  ExpressionEvaluator e;
  e.set_variable("X", 0);
  e.set_variable("width", 640);
  float f = 0;
  bool ok = e.evaluate(text.c_str(), &f);
  char small[7];
  char big[512];
  bool pending = e.get_error(small, sizeof small);
  e.get_error(big, sizeof big);
  if (ok == pending) __builtin_trap(); // a failure always leaves an error, a success never
  if (std::strlen(small) >= sizeof small) __builtin_trap();
  return 0;
}
