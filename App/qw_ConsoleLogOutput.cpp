/*
 * Writes log text to a stream, flushed after every call, and cuts the bytes waiting on a
 * descriptor into lines for a callback. Given run_console_line as that callback, typed lines reach
 * a single Console, made by the first of them and kept until release_console.
 */
#include "App/qw_ConsoleLogOutput.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "Core/core_Console.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

namespace qw {

namespace {
Console* g_console = nullptr;
}

uint32_t ConsoleLogOutput::class_hash_value()
{
  static const uint32_t h = log_output_class_hash(ClassName);
  return h;
}

LogOutput* ConsoleLogOutput::create() { return mem::tmp_mem().make<ConsoleLogOutput>(); }

uint32_t StartupErrorOutput::class_hash_value()
{
  static const uint32_t h = log_output_class_hash(ClassName);
  return h;
}

LogOutput* StartupErrorOutput::create() { return mem::tmp_mem().make<StartupErrorOutput>(); }

void ConsoleLogOutput::print(const char* text)
{
  std::fputs(text ? text : "", _stream);
  std::fflush(_stream);
}

void ConsoleLogOutput::write(LogLevel level, const char* channel, const char* text)
{
  char buf[Log::LineBufferSize];
  format_console_line(buf, sizeof buf, level, channel, text);
  std::fputs(buf, _stream);
  std::fflush(_stream);
}

void ConsoleInput::poll(Runner run, void* user)
{
  while (!_ended) {
    // The zero timeout makes the call return at once when nothing is waiting.
    pollfd p{_fd, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char chunk[512];
    ssize_t n = ::read(_fd, chunk, sizeof chunk);
    // Neither error ends the input; the next call tries again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of file or any other error is final, and an unfinished last line is not run.
    if (n <= 0) {
      _ended = true;
      return;
    }
    // A partial line stays in _line across chunks and calls until its newline arrives.
    for (ssize_t i = 0; i < n; ++i) {
      char c = chunk[i];
      if (c == '\n') {
        // A line longer than the console's input takes is dropped whole rather than run cut.
        if (_overlong) Log::warning("Console", "input line longer than %u characters, ignored\n", MaxLine);
        else {
          if (_length && _line[_length - 1] == '\r') --_length;
          // _length is at most MaxLine, and the buffer has one byte more for this terminator.
          _line[_length] = 0;
          bool alias = _line[0] == ':';
          // The runner gets a pointer into _line, which the next line overwrites. ":foo" arrives
          // as "foo" with alias true.
          run(alias ? _line + 1 : _line, alias, user);
        }
        _length = 0;
        _overlong = false;
      } else if (_length < MaxLine) {
        _line[_length++] = c;
      } else {
        _overlong = true;
      }
    }
  }
}

void run_console_line(const char* line, bool alias, void*)
{
  if (!g_console) g_console = mem::tmp_mem().make<Console>();
  if (alias) g_console->run_alias(line);
  else g_console->exec(line);
}

Console* console_module() { return g_console; }

void release_console()
{
  if (g_console) mem::tmp_mem().destroy(g_console);
  // Back to null, so a later typed line makes a new Console.
  g_console = nullptr;
}

} // namespace qw
