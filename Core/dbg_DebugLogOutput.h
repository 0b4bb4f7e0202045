#pragma once
// The debugger's output stream: written only while a debugger is attached (checked whenever the output
// opens), in the forms "Note(%s) > %s", "Warning(%s) > %s", "ERROR(%s) > %s", "FATAL!!!(%s) > %s".
#include "Core/dbg_LogOutput.h"

class DebugLogOutput : public LogOutput {
public:
  using Writer = void (*)(const char* text);
  using AttachedProbe = bool (*)();

  static uint32_t class_hash_value();
  static LogOutput* create();

  // Defaults: the platform's debugger stream and debugger test.
  DebugLogOutput();
  DebugLogOutput(Writer writer, AttachedProbe attached);

  bool open() override;
  void print(const char* text) override;
  void note(const char* channel, const char* text) override;
  void warning(const char* channel, const char* text) override;
  void error(const char* channel, const char* text) override;
  void fatal(const char* channel, const char* text) override;

private:
  void write(const char* form, const char* channel, const char* text);

  bool _cleared = false;
  bool _attached = false;
  Writer _writer;
  AttachedProbe _probe;
};
