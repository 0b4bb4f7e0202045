#pragma once
// A destination of the log's messages. The log owns its outputs and calls them under its lock, so an
// output needs no lock of its own. Texts handed in are the log's shared buffer: never keep the pointer.
// A disabled output prints nothing, whoever calls it.
#include <cstddef>
#include <cstdint>

enum class LogLevel : uint8_t { Print, Trace, Note, Warning, Error, Fatal };

class LogOutput {
public:
  LogOutput() = default;
  virtual ~LogOutput();
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  virtual bool open() { return true; }
  virtual bool close() { return true; }
  virtual void set_frame(uint32_t frame) { (void)frame; }
  virtual void on_exit() {}
  virtual void print(const char* text) = 0;
  virtual void note(const char* channel, const char* text) = 0;
  virtual void warning(const char* channel, const char* text) = 0;
  virtual void error(const char* channel, const char* text) = 0;
  virtual void fatal(const char* channel, const char* text) = 0;

  uint32_t class_hash() const { return _class_hash; }
  bool is_enabled() const { return _enabled; }
  // The log sets the flag through Log::enable_output; the bug-report support pauses a file output with it.
  void set_enabled(bool on) { _enabled = on; }

private:
  friend LogOutput* log_attach_class(LogOutput*, uint32_t);
  uint32_t _class_hash = 0;
  bool _enabled = false;
};

// Makes an output of a registered class; null when it cannot. Outputs live in the default allocator
// (mem::tmp_mem().make<...>()), which is where the log destroys them.
using LogOutputFactory = LogOutput* (*)();

// The hash an output class is registered and found by: the hash of its class name.
uint32_t log_output_class_hash(const char* class_name);

// The console form of a line, "[i] %-16s> %s" and its siblings (trace lines look like notes; a plain
// print is the text itself), cut to fit and terminated. Returns the length written.
size_t format_console_line(char* buf, size_t size, LogLevel level, const char* channel, const char* text);
