#pragma once
// The text configuration reader: one byte at a time through a small character machine with fixed
// buffers for the head and the value.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/da_DataParser.h"
#include "Core/da_Region.h"

class DataParser::CFGParser {
public:
  static constexpr uint32_t MaxHead = 63;
  static constexpr uint32_t MaxValue = 4095;
  static constexpr uint32_t MaxLine = 255;

  explicit CFGParser(DataParser& owner)
      : _owner(owner), _node_stack(&mem::tmp_mem()), _node_lines(&mem::tmp_mem()), _defines(&mem::tmp_mem()),
        _open_files(&mem::tmp_mem()) {}
  ~CFGParser() = default;

  void set_use_archive(bool on) { _use_archive = on; }

  // source_path: the file's path inside the source (null for a stream), kept to catch include cycles.
  bool parse(const uint8_t* data, uint32_t size, DataTree& tree, const char* file_name, const char* dir,
             da::IncludeSource* source, const char* source_path);

private:
  enum Form : uint8_t { FormNone, FormPlain, FormQuoted, FormMaybeBracket, FormBracket, FormEval };
  struct Define {
    uint32_t hash;
    const char* value;
  };
  // What an include saves of the including file and restores afterwards.
  struct Saved {
    FixedString<511> file;
    FixedString<511> dir;
    uint32_t line, column, state, head_len, value_len;
    int32_t depth;
    Form form;
    bool quoted;
    bool skip_line;
  };

  // The outer file and every include start from the same machine.
  void start_file();
  bool run(const uint8_t* data, uint32_t size);
  bool feed(char c);
  bool step(char c);
  bool value_char(char c);
  bool append_value(char c);
  bool complete_value();
  // nodes_open: how many nodes were open when this file began; the file must close every node it opened.
  bool finish_input(uint32_t nodes_open);
  // letter: the type letter after the name's ':', or 0 for a type read from the value.
  // quoted: the value was written in double quotes, so an untyped one is text even when it spells a number.
  bool store(da::Attribute* a, char letter, const char* text, bool was_empty, bool utf16, bool quoted);
  uint32_t directive(const char* line, uint32_t len);
  bool run_define(const char* name, const char* value);
  bool run_include(const char* name, bool angle);
  bool expand_define(const char* text, size_t len, char* out, size_t cap, size_t* used, int nesting);
  // The table is sorted by hash: where h is, or would go.
  uint32_t define_slot(uint32_t h) const;
  const char* find_define(const char* name, size_t len) const;
  void set_define(const char* name, const char* value);
  void expand_refs(const char* in, char* out, size_t cap) const;
  void evaluate(const char* in, char* out, size_t cap) const;

  void error(const char* fmt, ...) TARNIS_PRINTF(2, 3);
  void warning(const char* fmt, ...) TARNIS_PRINTF(2, 3);

  DataParser& _owner;
  bool _refeed = false;
  FixedString<511> _dir;
  FixedString<511> _file;
  uint32_t _line = 1;
  uint32_t _column = 0;
  DataTree* _tree = nullptr;
  Array<uint32_t> _node_stack;
  // The line each open node began on, beside the node stack, for the message about a node never closed.
  Array<uint32_t> _node_lines;
  uint32_t _state = 0;
  char _head[MaxHead + 1] = {};
  uint32_t _head_len = 0;
  char _value[MaxValue + 1] = {};
  uint32_t _value_len = 0;
  int32_t _depth = 0;
  Array<Define> _defines;
  da::Region _pool{256, 512};
  bool _use_archive = false;

  Form _form = FormNone;
  // The value being read began with a double quote: it stays text whatever it spells.
  bool _quoted = false;
  bool _skip_line = false;
  da::IncludeSource* _source = nullptr;
  Array<const char*> _open_files;
  uint32_t _include_depth = 0;
};
