#pragma once
// The calling thread's last system error and its text.
#include <cstddef>

namespace os {

int last_error();
void set_last_error(int code);
// The system's message for the code, cut to the buffer; always terminated.
void error_text(int code, char* buffer, size_t size);

} // namespace os
