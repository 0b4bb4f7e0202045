#pragma once
// Captures what the log prints while the object lives: each line with its level and channel.
// Opens a log session if none is open (and closes it again), keeps the verbosity as it found it, and
// shares one registered output ("CaptureLogOutput") between all captures, so captures nest.
#include <cstdint>
#include <string>
#include <vector>

#include "Core/dbg_LogOutput.h"

namespace support {

struct CapturedLine {
  LogLevel level = LogLevel::Print; // traces arrive as notes, as the outputs see them
  std::string channel;
  std::string text;
};

class CaptureLog {
public:
  // verbosity: set for the capture's lifetime; the default keeps the current one.
  explicit CaptureLog(int verbosity = -1);
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  // Read these after the threads that log have been joined.
  const std::vector<CapturedLine>& lines() const { return _lines; }
  // True when some captured text contains the fragment (optionally at that level and channel).
  bool contains(const std::string& fragment) const;
  bool contains(LogLevel level, const std::string& channel, const std::string& fragment) const;
  // Number of captured lines whose text contains the fragment.
  size_t count(const std::string& fragment) const;
  // Number of captured lines at that level, whatever their channel.
  size_t count(LogLevel level) const;
  // Everything captured, texts concatenated.
  std::string text() const;
  void clear() { _lines.clear(); }

  static uint32_t class_hash();

private:
  friend class CaptureLogOutput;
  std::vector<CapturedLine> _lines;
  CaptureLog* _previous = nullptr;
  uint32_t _saved_verbosity = 0;
  bool _opened_session = false;
};

} // namespace support
