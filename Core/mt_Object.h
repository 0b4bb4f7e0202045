#pragma once
// Base of the engine's operating-system objects: a failure is raised to the error handlers and marks the
// object unusable instead of throwing.
#include <cstdint>

#include "Core/dbg_Error.h"

#if defined(__GNUC__)
#define TARNIS_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define TARNIS_PRINTF(fmt_index, first_arg)
#endif

namespace mt {

class Object {
public:
  Object() = default;
  virtual ~Object();

  // Reports an error of the kind (text cut at 2047 characters) and clears the valid flag, unless a
  // handler declares it handled. The caller carries on; the failed operation had no effect.
  virtual void raise_error(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(3, 4);
  // Reports a fatal error of the kind; the process ends with exit code 13.
  [[noreturn]] virtual void raise_fatal(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(3, 4);

  bool is_valid() const { return _valid; }

protected:
  bool _valid = true;
};

// The same reports for code that has no object to mark.
void raise_error(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(2, 3);
[[noreturn]] void raise_fatal(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(2, 3);

} // namespace mt
