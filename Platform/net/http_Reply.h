#pragma once
// The status line that opens an HTTP reply, read from whatever part of the reply has arrived.
#include <cstddef>

namespace http {

enum class StatusLine { Incomplete, Malformed, Complete };

// Longest status line accepted; a reply whose first line runs past it is malformed.
constexpr size_t MaxStatusLine = 1024;

// "HTTP/<digit>.<digit> <three digits>[ <reason>]" ended by CRLF (or a bare LF). Complete sets *status;
// Incomplete means the bytes so far are a proper beginning of such a line.
StatusLine parse_status_line(const char* data, size_t size, int* status);

} // namespace http
