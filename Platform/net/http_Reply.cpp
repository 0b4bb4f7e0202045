#include "Platform/net/http_Reply.h"

namespace http {

namespace {
bool reply_digit(char c) { return c >= '0' && c <= '9'; }
} // namespace

StatusLine parse_status_line(const char* data, size_t size, int* status)
{
  if (!data) return size ? StatusLine::Malformed : StatusLine::Incomplete;
  // Fixed part: "HTTP/" d "." d " " ddd; '#' stands for a digit.
  static const char shape[] = "HTTP/#.# ###";
  const size_t fixed = sizeof shape - 1;
  size_t n = size < fixed ? size : fixed;
  for (size_t i = 0; i < n; ++i) {
    bool ok = shape[i] == '#' ? reply_digit(data[i]) : data[i] == shape[i];
    if (!ok) return StatusLine::Malformed;
  }
  if (size <= fixed) return StatusLine::Incomplete;
  // After the code: the line end, or a blank and a reason of printable bytes up to it.
  size_t i = fixed;
  if (data[i] != ' ' && data[i] != '\r' && data[i] != '\n') return StatusLine::Malformed;
  for (; i < size; ++i) {
    char c = data[i];
    if (c == '\n') break;
    if (c == '\r') {
      if (i + 1 == size) return StatusLine::Incomplete;
      if (data[i + 1] != '\n') return StatusLine::Malformed;
      break;
    }
    if ((unsigned char)c < 0x20 && c != '\t') return StatusLine::Malformed;
    if (i + 1 >= MaxStatusLine) return StatusLine::Malformed;
  }
  if (i == size) return size >= MaxStatusLine ? StatusLine::Malformed : StatusLine::Incomplete;
  if (status)
    *status = (data[fixed - 3] - '0') * 100 + (data[fixed - 2] - '0') * 10 + (data[fixed - 1] - '0');
  return StatusLine::Complete;
}

} // namespace http
