/*
 * Reports libdwfl's run-time version string, or "?" without one, beside libunwind's compile-time
 * version macros.
 */
#include "Platform/debug/debug_Version.h"

#include <elfutils/libdwfl.h>
#include <libunwind.h>

namespace osdbg {

LibraryVersions library_versions()
{
  const char* dw = dwfl_version(nullptr);
  return {dw ? dw : "?", UNW_VERSION_MAJOR, UNW_VERSION_MINOR, UNW_VERSION_EXTRA};
}

} // namespace osdbg
