#include "Core/dbg_DebugLogOutput.h"

#include <cstdio>

#include "Core/mem_Allocator.h"
#include "Platform/os/os_Debug.h"

namespace {
constexpr size_t DebugLineSize = 4096;
}

uint32_t DebugLogOutput::class_hash_value()
{
  static const uint32_t h = log_output_class_hash("DebugLogOutput");
  return h;
}

LogOutput* DebugLogOutput::create() { return mem::tmp_mem().make<DebugLogOutput>(); }

DebugLogOutput::DebugLogOutput() : DebugLogOutput(&os::debug_write, &os::debugger_attached) {}

DebugLogOutput::DebugLogOutput(Writer writer, AttachedProbe attached) : _writer(writer), _probe(attached) {}

bool DebugLogOutput::open()
{
  // Reading the tracer state costs a file read, too much for every line; a debugger attached later is
  // noticed at the next open or enable.
  _attached = _probe && _probe();
  if (_attached && !_cleared) {
    // Tells a debug-output viewer to clear its window; on a plain stream it is one line of noise, so once.
    _writer("DBGVIEWCLEAR\n");
    _cleared = true;
  }
  return true;
}

void DebugLogOutput::write(const char* form, const char* channel, const char* text)
{
  if (!_attached || !_writer || !is_enabled()) return;
  char line[DebugLineSize];
  std::snprintf(line, sizeof line, form, channel ? channel : "", text ? text : "");
  _writer(line);
}

void DebugLogOutput::print(const char* text)
{
  if (_attached && _writer && text && is_enabled()) _writer(text);
}

void DebugLogOutput::note(const char* channel, const char* text) { write("Note(%s) > %s", channel, text); }
void DebugLogOutput::warning(const char* channel, const char* text) { write("Warning(%s) > %s", channel, text); }
void DebugLogOutput::error(const char* channel, const char* text) { write("ERROR(%s) > %s", channel, text); }
void DebugLogOutput::fatal(const char* channel, const char* text) { write("FATAL!!!(%s) > %s", channel, text); }
