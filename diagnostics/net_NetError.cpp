/*
 * Turns socket error codes into a kind and message and passes them, with the layer's other
 * reports, to the handlers registered for that kind. A socket code goes from report_socket_error
 * through the table to report_net_error, which formats the text and calls the one
 * NetErrorHandlerList. NetErrorReporter takes the same way for its objects and also records the
 * outcome in _status. Fatal reports end the process whether or not a handler took them.
 */
#include "diagnostics/net_NetError.h"

#include <cerrno>
#include <new>

#include "Core/core_ExitCode.h"
#include "Core/core_Format.h"
#include "Core/dbg_Error.h"
#include "Platform/os/os_Process.h"

const char* net_error_kind_name(uint32_t kind)
{
  switch (kind) {
  case NetError: return "NetError";
  case NetTimeoutError: return "NetTimeoutError";
  case InvalidAddressError: return "InvalidAddressError";
  case ServiceNotFoundError: return "ServiceNotFoundError";
  case ConnectionAbortedError: return "ConnectionAbortedError";
  case ConnectionResetError: return "ConnectionResetError";
  case ConnectionRefusedError: return "ConnectionRefusedError";
  case DNSError: return "DNSError";
  case HostNotFoundError: return "HostNotFoundError";
  case NoAddressFoundError: return "NoAddressFoundError";
  case InterfaceNotFoundError: return "InterfaceNotFoundError";
  case FTPError: return "FTPError";
  case HTTPError: return "HTTPError";
  default: return "";
  }
}

namespace {

// Storage that outlives every static user: the list must still answer reports made during exit.
alignas(LogErrorHandler) unsigned char g_net_log_handler[sizeof(LogErrorHandler)];

struct NetErrorTableRow {
  int code;
  uint32_t kind;
  const char* format;
};

// The socket error table, by meaning of the system's codes. EPIPE is what a send to a reset peer gives
// here, EBADF what an operation on a closed handle gives.
const NetErrorTableRow g_net_error_rows[] = {
  {EINTR, NetError, "Interrupted\n"},
  {EACCES, NetError, "Permission denied\n"},
  {EFAULT, NetError, "Bad address\n"},
  {EINVAL, NetError, "Illegal argument\n"},
  {EMFILE, NetError, "Too many open files\n"},
  {EWOULDBLOCK, NetError, "Operation would block\n"},
  {EAGAIN, NetError, "Operation would block\n"},
  {EINPROGRESS, NetError, "Operation now in progress\n"},
  {EALREADY, NetError, "Operation already in progress\n"},
  {ENOTSOCK, NetError, "Socket operation attempted on non-socket\n"},
  {EBADF, NetError, "Socket operation attempted on non-socket\n"},
  {EDESTADDRREQ, NetError, "Destination address required\n"},
  {EMSGSIZE, NetError, "Message too long\n"},
  {EPROTOTYPE, NetError, "Wrong protocol type\n"},
  {ENOPROTOOPT, NetError, "Protocol not available\n"},
  {EPROTONOSUPPORT, NetError, "Protocol not supported\n"},
  {ESOCKTNOSUPPORT, NetError, "Socket type not supported\n"},
  {EOPNOTSUPP, NetError, "Operation not supported\n"},
  {EPFNOSUPPORT, NetError, "Protocol family not supported\n"},
  {EAFNOSUPPORT, NetError, "Address family not supported\n"},
  {EADDRINUSE, NetError, "Address %s already in use\n"},
  {EADDRNOTAVAIL, NetError, "Cannot assign requested address %s\n"},
  {ENETDOWN, NetError, "Network is down\n"},
  {ENETUNREACH, NetError, "Network is unreachable\n"},
  {ENETRESET, NetError, "Network dropped connection on _reset\n"},
  {ECONNABORTED, ConnectionAbortedError, "Connection aborted\n"},
  {ECONNRESET, ConnectionResetError, "Connection reset\n"},
  {EPIPE, ConnectionResetError, "Connection reset\n"},
  {ENOBUFS, NetError, "No buffer space available\n"},
  {EISCONN, NetError, "Socket is already connected\n"},
  {ENOTCONN, NetError, "Socket is not connected\n"},
  {ESHUTDOWN, NetError, "Cannot send after socket shutdown\n"},
  {ETIMEDOUT, NetTimeoutError, "Timeout\n"},
  {ECONNREFUSED, ConnectionRefusedError, "Connection refused %s\n"},
  {EHOSTDOWN, NetError, "Host is down\n"},
  {EHOSTUNREACH, NetError, "No route to host\n"},
};

} // namespace

NetErrorRow net_error_row(int code)
{
  // The first matching row wins, so codes that share a number, as EAGAIN and EWOULDBLOCK do on
  // Linux, need no special care. ECONNREFUSED yields kind 64 with "Connection refused %s\n".
  for (const NetErrorTableRow& r : g_net_error_rows)
    if (r.code == code) return {r.kind, r.format, false};
  return {NetError, "Unknown error #%d: %s\n", true};
}

NetErrorHandlerList& NetErrorHandlerList::instance()
{
  // Made once even when two threads report their first error together; never destroyed, so reports
  // from other static destructors still find it.
  static NetErrorHandlerList* list = new NetErrorHandlerList();
  return *list;
}

// Meant to run once, through instance(): the handler and the pair both sit in static storage that
// a second list would share and overwrite.
NetErrorHandlerList::NetErrorHandlerList()
{
  _log_handler = new (g_net_log_handler) LogErrorHandler();
  static Pair pairs[1];
  _pairs = pairs;
  // All bits set makes the log handler match every nonzero kind.
  _pairs[0] = {0xFFFFFFFFu, _log_handler};
  _count = 1;
}

NetErrorHandlerList::~NetErrorHandlerList() {}

// status is written only on Handled, so the caller must set it to false first. Stop ends the walk
// with the report still unhandled, and any other answer passes it to the next matching pair.
void NetErrorHandlerList::report(uint32_t kind, const char* text, bool* status)
{
  const char* name = net_error_kind_name(kind);
  for (uint32_t i = 0; i < _count; ++i) {
    // A kind is one bit, so a handler's mask can name several: mask 96 takes resets (32) and
    // refusals (64).
    if ((_pairs[i].mask & kind) == 0) continue;
    int r = _pairs[i].handler->error(name, text ? text : "");
    if (r == ErrorHandler::Handled) {
      if (status) *status = true;
      return;
    }
    if (r == ErrorHandler::Stop) return;
  }
}

void NetErrorHandlerList::fatal(uint32_t kind, const char* text, bool* status)
{
  const char* name = net_error_kind_name(kind);
  for (uint32_t i = 0; i < _count; ++i) {
    if ((_pairs[i].mask & kind) == 0) continue;
    if (_pairs[i].handler->fatal(name, text ? text : "") == ErrorHandler::Handled && status) *status = true;
    break;
  }
  // Runs even if no handler matched, so the function keeps its noreturn promise.
  os::exit_process(exit_code::Fatal);
}

NetErrorReporter::~NetErrorReporter() {}

// The text lives in a stack buffer for the length of the call, so a handler that wants to keep it
// must copy it.
void NetErrorReporter::error(uint32_t kind, const char* fmt, ...)
{
  char text[NetMessageSize];
  va_list args;
  va_start(args, fmt);
  format_string_v(text, sizeof text, fmt, args);
  va_end(args);
  // Cleared first because report only ever sets it; afterwards true means that a handler took the
  // report. A reporter that has reported nothing still holds its starting value, true.
  _status = false;
  NetErrorHandlerList::instance().report(kind, text, &_status);
}

void NetErrorReporter::fatal(uint32_t kind, const char* fmt, ...)
{
  char text[NetMessageSize];
  va_list args;
  va_start(args, fmt);
  format_string_v(text, sizeof text, fmt, args);
  va_end(args);
  _status = false;
  NetErrorHandlerList::instance().fatal(kind, text, &_status);
  // A list that overrides fatal must not bring the caller back.
  os::exit_process(exit_code::Fatal);
}

// For code without a reporter object; with the null status the caller does not learn whether the
// report was handled.
void report_net_error(uint32_t kind, const char* fmt, ...)
{
  char text[NetMessageSize];
  va_list args;
  va_start(args, fmt);
  format_string_v(text, sizeof text, fmt, args);
  va_end(args);
  NetErrorHandlerList::instance().report(kind, text, nullptr);
}

void report_socket_error(int code, const char* address)
{
  const char* where = address ? address : "";
  NetErrorRow row = net_error_row(code);
  if (row.unknown) {
    report_net_error(row.kind, "Unknown error #%d: %s\n", code, where);
    return;
  }
  // Every format of the table has at most one "%s", the address.
  report_net_error(row.kind, row.format, where);
}
