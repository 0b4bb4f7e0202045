#pragma once
// How the network layer reports failures: by kind and message to one process-wide, ordered list of error
// handlers, which starts with the log handler for every kind. Nothing here throws.
#include <cstdarg>
#include <cstdint>

#include "Core/dbg_Log.h"

enum NetErrorKind : uint32_t {
  NetError = 1,
  NetTimeoutError = 2,
  InvalidAddressError = 4,
  ServiceNotFoundError = 8,
  ConnectionAbortedError = 16,
  ConnectionResetError = 32,
  ConnectionRefusedError = 64,
  DNSError = 128,
  HostNotFoundError = 256,
  NoAddressFoundError = 512,
  InterfaceNotFoundError = 1024,
  FTPError = 2048,
  HTTPError = 4096,
};

// The kind's name; the empty text for a value that is not exactly one kind.
const char* net_error_kind_name(uint32_t kind);

class ErrorHandler;

class NetErrorHandlerList {
public:
  // The one list, made on first use with its single pair {all kinds, log handler}.
  static NetErrorHandlerList& instance();

  virtual ~NetErrorHandlerList();
  // Offers the report to the matching handlers in order; a handler that handles it sets *status.
  virtual void report(uint32_t kind, const char* text, bool* status);
  // The first matching handler's fatal, then the process ends with code 13 whatever it did.
  [[noreturn]] virtual void fatal(uint32_t kind, const char* text, bool* status);

  uint32_t count() const { return _count; }

private:
  NetErrorHandlerList();
  struct Pair {
    uint32_t mask;
    ErrorHandler* handler;
  };
  Pair* _pairs = nullptr;
  uint32_t _count = 0;
  ErrorHandler* _log_handler = nullptr;
};

// The base of every object of the layer: reports through the list and keeps whether the last report
// went unhandled.
class NetErrorReporter {
public:
  NetErrorReporter() = default;
  virtual ~NetErrorReporter();
  virtual void error(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(3, 4);
  [[noreturn]] virtual void fatal(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(3, 4);

  bool status() const { return _status; }

protected:
  bool _status = true;
};

constexpr uint32_t NetMessageSize = 2048;

void report_net_error(uint32_t kind, const char* fmt, ...) TARNIS_PRINTF(2, 3);
// Turns a socket call's error code into a kind and message; the message takes the address text where it
// names an address.
void report_socket_error(int code, const char* address);

// What report_socket_error makes of a code, for callers that want the text without a report.
struct NetErrorRow {
  uint32_t kind;
  const char* format; // "%s" takes the address; the unknown row takes the code, then the address
  bool unknown;
};
NetErrorRow net_error_row(int code);
