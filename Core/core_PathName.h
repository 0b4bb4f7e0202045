#pragma once
// A fixed path value: up to 251 characters, always normalised with '/'.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/dbg_Log.h"

class PathName {
public:
  static constexpr uint32_t Capacity = 251;

  PathName() { _text[0] = 0; }
  explicit PathName(const char* text) { set(text); }

  void set(const char* text);
  // Directory, '/' and name (just the name for an empty directory); nothing changes when either is null.
  void join(const char* dir, const char* name);
  void format(const char* fmt, ...) TARNIS_PRINTF(2, 3);

  uint32_t length() const { return _length; }
  const char* c_str() const { return _text; }

private:
  void finish();

  uint32_t _length = 0;
  char _text[Capacity + 1];
};

static_assert(sizeof(PathName) == 256);

// Appends the text as a PathName unless an equal path is already there.
void add_unique_path(Array<PathName>* paths, const char* text);
