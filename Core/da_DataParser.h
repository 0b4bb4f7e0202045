#pragma once
// Reads a stream or a file into a data tree. Four formats are told apart by their first bytes: XML,
// binary configuration ("TCB3"), JSON and the text configuration format.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/da_DataTree.h"
#include "Core/da_IncludeSource.h"
#include "Core/da_Region.h"

namespace io {
class InStream;
}

class DataParser {
public:
  enum Format : uint32_t {
    FormatDetect = 0,
    FormatXML = 1,
    FormatText = 2,
    FormatBinary = 3,
    FormatJSON = 4,
  };
  // Includes nest at most this deep; deeper ones fail the parse.
  static constexpr uint32_t MaxIncludeDepth = 32;

  class CFGParser;
  class XMLParser;

  DataParser();
  ~DataParser();
  DataParser(const DataParser&) = delete;
  DataParser& operator=(const DataParser&) = delete;

  // On: the includes of a stream or of bytes in memory (an archive entry the caller opened) are read
  // through the package archive's file system. parse_file reads the file it is named and what it
  // includes from the disk either way: callers hand it disk paths.
  void set_use_archive(bool on);
  bool use_archive() const { return _use_archive; }
  // Where files and their includes are read; null (the default) reads the disk, confined to the
  // folder of the file given to parse_file (or the working folder for relative names).
  void set_include_source(da::IncludeSource* source) { _source = source; }

  bool parse(io::InStream& in, DataTree& tree, uint32_t format = FormatDetect);
  bool parse_file(const char* file_name, DataTree& tree, uint32_t format = FormatDetect);
  // The same over bytes in memory; name is used in messages.
  bool parse_memory(const void* data, uint32_t size, DataTree& tree, uint32_t format, const char* name);

  const char* last_error() const { return _last_error.c_str(); }
  void set_last_error(const char* text) { _last_error.set(text); }

  // Folders searched for includes written with angle brackets (relative to the source's root).
  static void add_include_dir(const char* dir);
  static void clear_include_dirs();
  static uint32_t include_dir_count();
  static const char* include_dir(uint32_t i);

  static uint32_t detect(const uint8_t* data, uint32_t size);

private:
  bool parse_text(const uint8_t* data, uint32_t size, DataTree& tree, const char* name, const char* dir,
                  da::IncludeSource* source, const char* source_path);

  XMLParser* _xml;
  CFGParser* _cfg;
  FixedString<251> _last_error;
  bool _use_archive = false;
  da::IncludeSource* _source = nullptr;
};

// The JSON and binary readers keep no state between parses.
namespace da {
bool read_json(const uint8_t* data, uint32_t size, DataTree& tree, DataParser& parser);
bool read_binary(const uint8_t* data, uint32_t size, DataTree& tree, DataParser& parser);
bool read_xml(DataParser::XMLParser& reader, const uint8_t* data, uint32_t size, DataTree& tree,
              DataParser& parser, const char* name);
} // namespace da
