/*
 * Writes error and fatal messages to a C stream, one formatted line per call, while the output is
 * enabled.
 */
#include "Core/dbg_StdLogOutput.h"

#include "Core/mem_Allocator.h"

namespace {
constexpr size_t StdLineSize = 1024;
} // namespace

uint32_t StdLogOutput::class_hash_value()
{
  // Static initialization order across files is unknown; the local static is ready whenever asked.
  static const uint32_t h = log_output_class_hash("StdLogOutput");
  return h;
}

LogOutput* StdLogOutput::create() { return mem::tmp_mem().make<StdLogOutput>(); }

void StdLogOutput::write(const char* form, const char* channel, const char* text)
{
  if (!_stream || !is_enabled()) return;
  char line[StdLineSize];
  // Text beyond 1023 characters is cut, along with any line end it carried.
  std::snprintf(line, sizeof line, form, channel ? channel : "", text ? text : "");
  std::fputs(line, _stream);
  // Flushed per message, so the line does not wait in the stdio buffer if the process ends next.
  std::fflush(_stream);
}

void StdLogOutput::error(const char* channel, const char* text) { write("ERROR(%s) > %s", channel, text); }

void StdLogOutput::fatal(const char* channel, const char* text) { write("FATAL!!!(%s) > %s", channel, text); }
