/*
 * Overrides print, note and warning with empty bodies, so that error and fatal alone reach the
 * shared write.
 */
#pragma once
// Standard output: errors and fatal errors only, in the debugger's form.
#include <cstdio>

#include "Core/dbg_LogOutput.h"

class StdLogOutput : public LogOutput {
public:
  static uint32_t class_hash_value();
  static LogOutput* create();

  // The stream is borrowed and not closed here; with null, write does nothing.
  explicit StdLogOutput(FILE* stream = stdout) : _stream(stream) {}

  void print(const char*) override {}
  void note(const char*, const char*) override {}
  void warning(const char*, const char*) override {}
  void error(const char* channel, const char* text) override;
  void fatal(const char* channel, const char* text) override;

private:
  void write(const char* form, const char* channel, const char* text);
  FILE* _stream;
};
