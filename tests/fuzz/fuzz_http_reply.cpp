// Reply bytes come from whatever answers on the upload port: the status-line reader must stay inside
// them and agree with itself on every prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/net/http_Reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const char* text = reinterpret_cast<const char*>(data);
  int status = -1;
  http::StatusLine whole = http::parse_status_line(text, size, &status);
  if (whole == http::StatusLine::Complete && (status < 0 || status > 999)) std::abort();
  // A malformed prefix can never become a proper reply by more bytes arriving.
  for (size_t n = 0; n <= size && n <= http::MaxStatusLine + 2; ++n) {
    int s = -1;
    http::StatusLine part = http::parse_status_line(text, n, &s);
    if (part == http::StatusLine::Malformed && whole != http::StatusLine::Malformed) std::abort();
    if (part == http::StatusLine::Complete && (whole != http::StatusLine::Complete || s != status)) std::abort();
  }
  return 0;
}
