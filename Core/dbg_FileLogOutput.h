#pragma once
// The two log files: "Tarnis[<computer>].log" in the working folder, rewritten at every start, and a new
// dated file per run in the user's state folder ($XDG_STATE_HOME, else ~/.local/state, then "/tarnis").
// Every line begins with the frame number, "%04u[i] %-16s> %s".
#include <cstdint>
#include <cstdio>

#include "Core/dbg_LogOutput.h"

// The base name of the user file: the file name of the executable's path without its extension
// ("(null)" for an empty path); a dot in a folder name is not an extension.
void log_file_base_name(const char* exe_path, char* buf, size_t size);

class FileLogOutput : public LogOutput {
public:
  static uint32_t class_hash_value();
  static LogOutput* create();

  FileLogOutput() = default;
  ~FileLogOutput() override;

  // True when the working-folder file is open; the user file is optional.
  bool open() override;
  bool close() override;
  void set_frame(uint32_t frame) override { _frame = frame; }
  void print(const char* text) override;
  void note(const char* channel, const char* text) override;
  void warning(const char* channel, const char* text) override;
  void error(const char* channel, const char* text) override;
  void fatal(const char* channel, const char* text) override;

  FILE* local_file() const { return _local_file; }
  // Name of the working-folder file, empty while it is not open.
  const char* local_file_name() const { return _local_file ? _local_name : ""; }
  FILE* user_file() const { return _user_file; }
  // Full name of the user file, empty when there is none.
  const char* user_file_path() const { return _user_path; }
  uint32_t frame() const { return _frame; }

private:
  void write_line(LogLevel level, const char* channel, const char* text);
  void write(const char* text);

  uint32_t _frame = 0;
  FILE* _local_file = nullptr;
  FILE* _user_file = nullptr;
  char _user_path[1024] = {};
  char _local_name[80] = {};
};
