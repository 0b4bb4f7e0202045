#pragma once
// The developer console on this platform: log lines go to the standard error stream in the console's
// level forms, and lines typed on the standard input run through the console's commands (a line that
// starts with ':' runs as an alias, any other line as a script line).
#include <cstdio>

#include "Core/dbg_LogOutput.h"

class Console;

namespace qw {

class ConsoleLogOutput final : public LogOutput {
public:
  static constexpr const char* ClassName = "ConsoleLogOutput";
  static uint32_t class_hash_value();
  static LogOutput* create();

  explicit ConsoleLogOutput(std::FILE* stream = stderr) : _stream(stream) {}

  void print(const char* text) override;
  void note(const char* channel, const char* text) override { write(LogLevel::Note, channel, text); }
  void warning(const char* channel, const char* text) override { write(LogLevel::Warning, channel, text); }
  void error(const char* channel, const char* text) override { write(LogLevel::Error, channel, text); }
  void fatal(const char* channel, const char* text) override { write(LogLevel::Fatal, channel, text); }

private:
  void write(LogLevel level, const char* channel, const char* text);
  std::FILE* _stream;
};

// Errors of the start-up on the terminal the program was started from, until the console takes over:
// before that they would reach only the log file.
class StartupErrorOutput final : public LogOutput {
public:
  static constexpr const char* ClassName = "StartupErrorOutput";
  static uint32_t class_hash_value();
  static LogOutput* create();

  void print(const char*) override {}
  void note(const char*, const char*) override {}
  void warning(const char*, const char*) override {}
  void error(const char* channel, const char* text) override { _out.error(channel, text); }
  void fatal(const char* channel, const char* text) override { _out.fatal(channel, text); }

private:
  ConsoleLogOutput _out;
};

// Gathers typed lines from a file descriptor without ever blocking the frame loop.
class ConsoleInput {
public:
  static constexpr uint32_t MaxLine = 4095;
  using Runner = void (*)(const char* line, bool alias, void* user);

  explicit ConsoleInput(int fd = 0) : _fd(fd) {}
  // Reads what is waiting and runs every complete line; does nothing once the input has ended.
  void poll(Runner run, void* user);
  bool ended() const { return _ended; }

private:
  int _fd;
  bool _ended = false;
  bool _overlong = false;
  uint32_t _length = 0;
  char _line[MaxLine + 1] = {};
};

// Runs a typed line on the console module (made on first use).
void run_console_line(const char* line, bool alias, void* user);
// The console module made by run_console_line, or null; destroyed by release_console.
Console* console_module();
void release_console();

} // namespace qw
