#pragma once
// Errors of operating-system objects: kinds, handlers, and the dispatch through the handler list.
#include <cstdint>

namespace mt {

// Single bits of a mask; the name of a kind is the log channel of its report.
enum ErrorKind : uint32_t {
  UnknownError = 0x1,
  NotFoundError = 0x40,
  TimeoutError = 0x80,
  SystemError = 0x100,
  IOError = 0x200,
  FileError = 0x400,
  FileExistsError = 0x800,
  FileNotFoundError = 0x1000,
  PathNotFoundError = 0x2000,
  FileReadOnlyError = 0x4000,
  FileAccessDeniedError = 0x8000,
  CreateFileError = 0x10000,
  OpenFileError = 0x20000,
  WriteFileError = 0x40000,
  ReadFileError = 0x80000,
  NoThreadAvailableError = 0x100000,
  DataError = 0x200000,
  SyntaxError = 0x400000,
  DataFormatError = 0x800000,
};

// The kind's name; the empty text for a value that is not one of the kinds.
const char* error_kind_name(uint32_t kind);

} // namespace mt

// A receiver of raised errors. Results: 0 handled (the raising object stays valid),
// 1 not handled (the next handler is asked), 2 ask no further handler.
class ErrorHandler {
public:
  enum Result : int { Handled = 0, NotHandled = 1, Stop = 2 };

  virtual int error(const char* kind_name, const char* text) = 0;
  virtual int fatal(const char* kind_name, const char* text) = 0;
  virtual ~ErrorHandler();
};

// The default handler: writes the report to the log on the kind's channel.
class LogErrorHandler : public ErrorHandler {
public:
  int error(const char* kind_name, const char* text) override;
  int fatal(const char* kind_name, const char* text) override;
};

// Appends a handler for the kinds in mask behind those already listed (the log handler comes first).
// The handler is not owned; remove it before it dies.
void add_error_handler(uint32_t mask, ErrorHandler* handler);
bool remove_error_handler(ErrorHandler* handler);

// Hands the error to every handler whose mask shares a bit with the kind, in list order; sets *valid
// (when given) if one of them handled it.
void dispatch_error(uint32_t kind, const char* text, bool* valid);
// Hands a fatal error to the first matching handler, then ends the process with exit code 13.
[[noreturn]] void dispatch_fatal(uint32_t kind, const char* text, bool* valid);
