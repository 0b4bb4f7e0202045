/*
 * Writes log lines to two files, one in the working folder and one dated file in the user's state
 * folder. open() names and creates them, the level methods put the frame number before a line
 * through write_line(), and write() sends the finished text to whichever file is open. Either file
 * may be missing without stopping the other. close() ends both, and the destructor calls it.
 */
#include "Core/dbg_FileLogOutput.h"

#include <cstring>

#include "Core/mem_Allocator.h"
#include "Platform/os/os_LocalTime.h"
#include "Platform/os/os_Process.h"
#include "Platform/os/os_StateFolder.h"
#include "Platform/os/os_SystemInfo.h"

namespace {

constexpr size_t FileLineSize = 4096 + 32;

} // namespace

// "/opt/v1.2/game.bin" gives "game". A name whose only dot comes first, such as ".game", is kept
// whole, and a result too long for the buffer is cut to size - 1 characters.
void log_file_base_name(const char* exe_path, char* buf, size_t size)
{
  if (!buf || size == 0) return;
  if (!exe_path || !*exe_path) {
    std::snprintf(buf, size, "(null)");
    return;
  }
  const char* name = exe_path;
  for (const char* p = exe_path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  size_t n = dot && dot != name ? size_t(dot - name) : std::strlen(name);
  if (n >= size) n = size - 1;
  std::memcpy(buf, name, n);
  buf[n] = 0;
}

uint32_t FileLogOutput::class_hash_value()
{
  static const uint32_t h = log_output_class_hash("FileLogOutput");
  return h;
}

LogOutput* FileLogOutput::create() { return mem::tmp_mem().make<FileLogOutput>(); }

FileLogOutput::~FileLogOutput() { close(); }

bool FileLogOutput::open()
{
  // A repeated open() keeps the file and its contents and only restarts the frame number.
  if (_local_file) {
    _frame = 0;
    return true;
  }

  // A name that does not fit stays empty, as does an unknown one.
  char host[256] = {};
  char computer[16] = {};
  // A host name of 16 or more characters is dropped, not cut; the file is then "Tarnis[].log".
  if (os::host_name(host, sizeof host) && std::strlen(host) < sizeof computer)
    std::memcpy(computer, host, std::strlen(host) + 1);
  const char* name = computer;
  while (*name == '/' || *name == '\\') ++name;
  // A separator inside the name would make fopen look for a folder, so "a/b" becomes "a_b".
  char safe[16] = {};
  for (size_t i = 0; name[i] && i < sizeof safe - 1; ++i)
    safe[i] = (name[i] == '/' || name[i] == '\\') ? '_' : name[i];

  std::snprintf(_local_name, sizeof _local_name, "Tarnis[%s].log", safe);
  // The last run's log (the trace of a crash among others) is kept as one numbered copy, not emptied.
  char previous[sizeof _local_name + 4];
  std::snprintf(previous, sizeof previous, "Tarnis[%s].1.log", safe);
  // Must come before fopen, whose "w+" empties an existing file. The result is ignored, since
  // there may be no earlier log to rename.
  std::rename(_local_name, previous);
  _local_file = std::fopen(_local_name, "w+");

  char folder[1024];
  if (!_user_file && os::user_state_folder(folder, sizeof folder) && os::make_dirs(folder)) {
    char exe[1024] = {};
    os::executable_path(exe, sizeof exe);
    char base[1024];
    log_file_base_name(exe, base, sizeof base);
    os::LocalTime t = os::local_time();
    int n = std::snprintf(_user_path, sizeof _user_path, "%s/%s--%04u-%02u-%02u--%02i-%02i-%02i'%03i.log", folder, base,
                          t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
    // A path cut by snprintf would name a different file, so a length at or above the buffer size
    // opens nothing.
    if (n > 0 && size_t(n) < sizeof _user_path)
      _user_file = std::fopen(_user_path, "w+");
    if (!_user_file) _user_path[0] = 0;
  }

  _frame = 0;
  return _local_file != nullptr;
}

bool FileLogOutput::close()
{
  if (_local_file) {
    std::fflush(_local_file);
    std::fclose(_local_file);
    _local_file = nullptr;
  }
  if (_user_file) {
    std::fflush(_user_file);
    std::fclose(_user_file);
    _user_file = nullptr;
  }
  return true;
}

void FileLogOutput::write(const char* text)
{
  if (!is_enabled()) return;
  // Flushed line by line: the log must survive a crash that follows it.
  for (FILE* f : {_local_file, _user_file}) {
    if (!f) continue;
    std::fputs(text, f);
    std::fflush(f);
  }
}

void FileLogOutput::write_line(LogLevel level, const char* channel, const char* text)
{
  if ((!_local_file && !_user_file) || !is_enabled()) return;
  char line[FileLineSize];
  // Frame 7 gives "0007" and n = 4, and the formatter gets the rest of the buffer. Above 9999 the
  // number just grows wider.
  int n = std::snprintf(line, sizeof line, "%04u", _frame);
  if (n < 0) n = 0;
  format_console_line(line + n, sizeof line - size_t(n), level, channel, text);
  write(line);
}

// Printed text goes out as given, without a frame number, so it can continue or end a line begun
// earlier.
void FileLogOutput::print(const char* text)
{
  if (text) write(text);
}

void FileLogOutput::note(const char* channel, const char* text) { write_line(LogLevel::Note, channel, text); }
void FileLogOutput::warning(const char* channel, const char* text) { write_line(LogLevel::Warning, channel, text); }
void FileLogOutput::error(const char* channel, const char* text) { write_line(LogLevel::Error, channel, text); }
void FileLogOutput::fatal(const char* channel, const char* text) { write_line(LogLevel::Fatal, channel, text); }
