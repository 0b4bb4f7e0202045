#pragma once
// The generators' text sink: appends formatted pieces, indents, counts lines and emits "#line" directives.
#include "Core/dbg_Log.h"

#include <cstddef>

namespace mem { class Allocator; }

namespace sl {

// A growing zero-terminated text; the terminator is counted in _used.
struct Text {
  char* _data = nullptr;
  size_t _used = 0;
  size_t _total = 0;
  mem::Allocator* _allocator = nullptr;

  Text();
  explicit Text(mem::Allocator& allocator);
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  const char* c_str() const { return _data ? _data : ""; }
  size_t length() const { return _used ? _used - 1 : 0; }
  void release();
  // Appends n bytes and keeps the text terminated; false when the storage cannot grow.
  bool append(const char* bytes, size_t n);
};

class CodeWriter {
public:
  explicit CodeWriter(Text* target = nullptr);

  void reset(Text* target);
  void set_write_lines(bool on) { _write_lines = on; }
  void set_write_file_names(bool on) { _write_file_names = on; }

  void write(const char* format, ...) TARNIS_PRINTF(2, 3);
  void end_line(const char* text = nullptr);
  void write_line(int indent, const char* format, ...) TARNIS_PRINTF(3, 4);
  void begin_line(int indent, const char* file, int line);
  void write_line_at(int indent, const char* file, int line, const char* format, ...) TARNIS_PRINTF(5, 6);

  int current_line() const { return _current_line; }
  Text& text() { return *_target; }

private:
  void append(const char* text, size_t n);
  void indent(int levels);

  Text _own;
  Text* _target;
  int _current_line = 1;
  const char* _last_file = nullptr;
  int _indent_spaces = 4;
  bool _write_lines = true;
  bool _write_file_names = true;
};

} // namespace sl
