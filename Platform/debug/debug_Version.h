#pragma once
// Versions of the libraries behind stack walks and symbols, for the crash handler's banner.

namespace osdbg {

struct LibraryVersions {
  const char* dw;
  unsigned unwind_major, unwind_minor, unwind_extra;
};

LibraryVersions library_versions();

} // namespace osdbg
