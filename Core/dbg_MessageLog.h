#pragma once
// Messages collected while a long operation runs, written to the log in one go in the order collected.
#include <cstdarg>
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_StringPool.h"
#include "Core/dbg_Log.h"

class MessageLog : public StringPool {
public:
  enum Kind : int32_t {
    Plain = 0,
    PlainToo = 1,  // printed like Plain
    Warning = 2,
    Error = 3,
  };
  struct Entry {
    int32_t kind = Plain;
    const char* text = nullptr;  // null when the pool could not keep it
  };
  static constexpr uint32_t MaxText = 1023;

  explicit MessageLog(uint32_t block_size = 1024) : StringPool(block_size) {}
  // Forgets what was collected without writing it.
  ~MessageLog() override = default;

  void add(const char* fmt, ...) TARNIS_PRINTF(2, 3);
  void add_error(const char* fmt, ...) TARNIS_PRINTF(2, 3);
  void add_kind(Kind kind, const char* fmt, ...) TARNIS_PRINTF(3, 4);
  // Plain entries as plain prints, warnings and errors at their level on the channel; then empty.
  void flush(const char* channel);

  bool has_errors() const { return _has_errors; }
  const Array<Entry>& entries() const { return _entries; }

private:
  void add_v(Kind kind, const char* fmt, va_list args);

  Array<Entry> _entries;
  bool _has_errors = false;
};
