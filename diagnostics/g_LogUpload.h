#pragma once
// Settings of the log upload (Application::upload_log): time limits of its three network steps, and
// the check of the target it is given.
#include <cstdint>

struct LogUploadLimits {
  int connect_ms = 5000;
  int send_ms = 20000;
  int reply_ms = 10000;
};

void set_log_upload_limits(const LogUploadLimits& limits);
LogUploadLimits log_upload_limits();

// Splits "name[:port]" into its parts. The name may hold letters, digits, '.' and '-' only, the port
// 1 to 65535; anything else (blanks, line breaks, '/', '@', an empty name) is refused, so nothing the
// setting holds can change the request beyond its host.
bool parse_upload_host(const char* text, char* name, uint32_t name_size, uint16_t* port);
// A folder is one path step of letters, digits, '.', '_' and '-', never "." or "..".
bool is_upload_folder(const char* text);
