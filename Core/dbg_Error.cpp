/*
 * Passes raised errors to a process-wide list of handlers and turns error kinds into names. The
 * list begins with its own log handler, which takes all kinds and leaves an error unhandled, so
 * handlers added later are asked next, in the order they were added. A handler's result decides
 * whether the search goes on, and the caller's flag tells whether one accepted the error. A fatal
 * error ends the process whatever a handler returns.
 */
#include "Core/dbg_Error.h"

#include "Core/core_ExitCode.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Platform/os/os_Process.h"

namespace mt {

// Compares whole values, not bits: 0x1000 gives "FileNotFoundError", but the combination 0x1400
// gives the empty text.
const char* error_kind_name(uint32_t kind)
{
  switch (kind) {
  case UnknownError: return "UnknownError";
  case NotFoundError: return "NotFoundError";
  case TimeoutError: return "TimeoutError";
  case SystemError: return "SystemError";
  case IOError: return "IOError";
  case FileError: return "FileError";
  case FileExistsError: return "FileExistsError";
  case FileNotFoundError: return "FileNotFoundError";
  case PathNotFoundError: return "PathNotFoundError";
  case FileReadOnlyError: return "FileReadOnlyError";
  case FileAccessDeniedError: return "FileAccessDeniedError";
  case CreateFileError: return "CreateFileError";
  case OpenFileError: return "OpenFileError";
  case WriteFileError: return "WriteFileError";
  case ReadFileError: return "ReadFileError";
  case NoThreadAvailableError: return "NoThreadAvailableError";
  case DataError: return "DataError";
  case SyntaxError: return "SyntaxError";
  case DataFormatError: return "DataFormatError";
  default: return "";
  }
}

} // namespace mt

ErrorHandler::~ErrorHandler() {}

int LogErrorHandler::error(const char* kind_name, const char* text)
{
  Log::error(kind_name, "%s", text);
  Log::print("\n");
  return NotHandled;
}

int LogErrorHandler::fatal(const char* kind_name, const char* text)
{
  // Log::fatal ends the process, so there is no result to return.
  Log::fatal(kind_name, "%s", text);
}

namespace {

struct HandlerEntry {
  uint32_t mask;
  ErrorHandler* handler;
};

// Created on first use with the log handler for every kind; lives until static destruction.
class HandlerList {
public:
  HandlerList() { add(0xFFFFFFFFu, &_log_handler); }
  ~HandlerList() { mem::tmp_mem().free(_entries); }

  void add(uint32_t mask, ErrorHandler* h)
  {
    if (_count == _capacity) {
      // The capacity goes 0, 4, 8, 16; when memory runs out the list stays as it was and the new
      // handler is not added.
      uint32_t cap = _capacity ? _capacity * 2 : 4;
      void* p = mem::tmp_mem().realloc(_entries, cap * sizeof(HandlerEntry));
      if (!p) return;
      _entries = static_cast<HandlerEntry*>(p);
      _capacity = cap;
    }
    _entries[_count++] = {mask, h};
  }

  bool remove(ErrorHandler* h)
  {
    for (uint32_t i = 0; i < _count; ++i) {
      if (_entries[i].handler != h) continue;
      // Shifting the later entries down keeps the order in which handlers are asked. A handler
      // added twice loses only its first entry.
      for (uint32_t j = i + 1; j < _count; ++j) _entries[j - 1] = _entries[j];
      --_count;
      return true;
    }
    return false;
  }

  uint32_t count() const { return _count; }
  const HandlerEntry& at(uint32_t i) const { return _entries[i]; }

private:
  HandlerEntry* _entries = nullptr;
  uint32_t _count = 0;
  uint32_t _capacity = 0;
  LogErrorHandler _log_handler;
};

HandlerList& handlers()
{
  static HandlerList list;
  return list;
}

} // namespace

void add_error_handler(uint32_t mask, ErrorHandler* handler)
{
  if (handler) handlers().add(mask, handler);
}

bool remove_error_handler(ErrorHandler* handler) { return handlers().remove(handler); }

void dispatch_error(uint32_t kind, const char* text, bool* valid)
{
  const char* name = mt::error_kind_name(kind);
  HandlerList& list = handlers();
  for (uint32_t i = 0; i < list.count(); ++i) {
    const HandlerEntry& e = list.at(i);
    // Mask 0x3000 and kind 0x1000 share the bit 0x1000, so that handler is asked.
    if ((e.mask & kind) == 0) continue;
    int r = e.handler->error(name, text ? text : "");
    if (r == ErrorHandler::Stop) return;
    if (r == ErrorHandler::Handled) {
      // The flag is never cleared here, so the caller must give it a start value.
      if (valid) *valid = true;
      return;
    }
  }
}

void dispatch_fatal(uint32_t kind, const char* text, bool* valid)
{
  const char* name = mt::error_kind_name(kind);
  HandlerList& list = handlers();
  for (uint32_t i = 0; i < list.count(); ++i) {
    const HandlerEntry& e = list.at(i);
    if ((e.mask & kind) == 0) continue;
    if (e.handler->fatal(name, text ? text : "") == ErrorHandler::Handled && valid) *valid = true;
    break;
  }
  // Reached when a handler returns or none matches; the log handler's own fatal() does not come
  // back.
  os::exit_process(exit_code::Fatal);
}
