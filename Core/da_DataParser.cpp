/*
 * Turns a stream, a block of memory or a named file into a DataTree. The input is gathered into
 * one array of bytes, its format is taken from the caller or guessed by detect, and parse_memory
 * passes it to the XML, binary or JSON reader. Text configuration ends up in parse_text, together
 * with an include source from which the text parser can fetch further files. The list of include
 * folders belongs to the whole process, so a change to it is seen by every parser.
 */
#include "Core/da_DataParser.h"

#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_Path.h"
#include "Core/da_CFGParser.h"
#include "Core/da_XMLParser.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"

namespace {

constexpr uint32_t MaxIncludeDirs = 32;
FixedString<255> g_include_dirs[MaxIncludeDirs];
uint32_t g_include_dir_count = 0;

} // namespace

DataParser::DataParser()
{
  _xml = mem::tmp_mem().make<XMLParser>();
  _cfg = mem::tmp_mem().make<CFGParser>(*this);
}

DataParser::~DataParser()
{
  mem::tmp_mem().destroy(_xml);
  mem::tmp_mem().destroy(_cfg);
}

void DataParser::set_use_archive(bool on)
{
  _use_archive = on;
  if (_cfg) _cfg->set_use_archive(on);
}

void DataParser::add_include_dir(const char* dir)
{
  // A null folder or one past the 32nd is dropped without a message. Duplicates are not looked
  // for, so each takes a slot.
  if (!dir || g_include_dir_count >= MaxIncludeDirs) return;
  g_include_dirs[g_include_dir_count++].set(dir);
}

void DataParser::clear_include_dirs()
{
  // Only the count goes back to zero. The old texts stay in their slots until overwritten, but
  // include_dir checks the count and gives "" for them.
  g_include_dir_count = 0;
}

uint32_t DataParser::include_dir_count()
{
  return g_include_dir_count;
}

const char* DataParser::include_dir(uint32_t i)
{
  return i < g_include_dir_count ? g_include_dirs[i].c_str() : "";
}

uint32_t DataParser::detect(const uint8_t* data, uint32_t size)
{
  // The "TCB3" comparison reads four bytes, so shorter input is settled first: a two-byte "{}"
  // counts as text, not JSON. The tests look at the very first bytes, so a leading space also
  // makes it text.
  if (size < 4) return FormatText;
  if (data[0] == '<' && data[1] == '?') return FormatXML;
  if (std::memcmp(data, "TCB3", 4) == 0) return FormatBinary;
  if (data[0] == '[' || data[0] == '{') return FormatJSON;
  return FormatText;
}

bool DataParser::parse(io::InStream& in, DataTree& tree, uint32_t format)
{
  // Reading starts at the current position: size 100 at position 40 gives 60 bytes. The comparison
  // keeps the unsigned subtraction from wrapping when the position is at or past the end.
  uint32_t size = in.size() > in.tell() ? in.size() - in.tell() : 0;
  Array<uint8_t> bytes(&mem::tmp_mem());
  if (!bytes.resize(size)) {
    set_last_error("failed to read stream\n");
    return false;
  }
  uint32_t got = size ? in.read(size, bytes.begin()) : 0;
  // After a short read the array shrinks to what arrived, so that no reader sees the unfilled
  // tail.
  if (got < size) bytes.resize(got);
  return parse_memory(bytes.begin(), bytes.count(), tree, format, "stream");
}

bool DataParser::parse_memory(const void* data, uint32_t size, DataTree& tree, uint32_t format, const char* name)
{
  static const uint8_t nothing = 0;
  auto* bytes = data ? static_cast<const uint8_t*>(data) : &nothing;
  // Null data is parsed as empty input whatever size was passed, with a valid address standing in
  // for the pointer.
  if (!data) size = 0;
  if (format == FormatDetect) format = detect(bytes, size);
  switch (format) {
  case FormatXML: return da::read_xml(*_xml, bytes, size, tree, *this, name ? name : "stream");
  case FormatBinary: return da::read_binary(bytes, size, tree, *this);
  case FormatJSON: return da::read_json(bytes, size, tree, *this);
  case FormatText: break;
  default: set_last_error("unknown format\n"); return false;
  }
  // Bytes handed over by the caller (often an entry of the package archive): their includes come from
  // the archive when the parser uses it, else from the working folder.
  da::FolderIncludeSource disk(".");
  da::FileSystemIncludeSource archive(io::get_file_system(io::FileSystem::kSlotArchive));
  // A source set by the caller wins over both local ones. Those live in this stack frame, so the
  // text parser may use the pointer only until parse_text returns.
  da::IncludeSource* source = _source ? _source : _use_archive ? static_cast<da::IncludeSource*>(&archive) : &disk;
  return parse_text(bytes, size, tree, name ? name : "stream", "", source, nullptr);
}

bool DataParser::parse_text(const uint8_t* data, uint32_t size, DataTree& tree, const char* name, const char* dir,
                            da::IncludeSource* source, const char* source_path)
{
  return _cfg->parse(data, size, tree, name, dir, source, source_path);
}

bool DataParser::parse_file(const char* file_name, DataTree& tree, uint32_t format)
{
  const char* name = file_name ? file_name : "";
  char rel[1024];
  char root[1024];
  root[0] = 0;
  bool placed = false;
  // With a caller's source the name has to be a relative path within it; the disk branches below
  // are not tried.
  if (_source) {
    placed = da::confine_path(nullptr, name, rel, sizeof rel);
  } else if (!(name[0] == '/' || StringUtil::is_absolute_path(name)) && da::confine_path(nullptr, name, rel, sizeof rel)) {
    std::strcpy(root, ".");
    placed = true;
  } else {
    const char* file = nullptr;
    // Absolute names, and relative ones confine_path turned down, are split into a root folder and
    // a file. The root then bounds the disk source built below.
    if (da::split_root(name, root, sizeof root, &file) && std::strlen(file) < sizeof rel) {
      std::strcpy(rel, file);
      placed = rel[0] != 0;
    }
  }
  da::FolderIncludeSource disk(root);
  da::IncludeSource* source = _source ? _source : &disk;
  Array<uint8_t> bytes(&mem::tmp_mem());
  // rel holds a usable path only when placed is true, so that test has to come first.
  if (!placed || !source->read(rel, &bytes)) {
    char msg[1024];
    format_string(msg, sizeof msg, "failed to open config file \"%s\" for reading\n", name);
    set_last_error(msg);
    Log::error("DataParser", "%s", msg);
    return false;
  }
  if (format == FormatDetect) format = detect(bytes.begin(), bytes.count());
  // Text is kept out of parse_memory because only here are the file's folder and source known, and
  // its includes need both.
  if (format != FormatText) return parse_memory(bytes.begin(), bytes.count(), tree, format, name);
  char dir[1024];
  da::folder_of(rel, dir, sizeof dir);
  static const uint8_t nothing = 0;
  return parse_text(bytes.count() ? bytes.begin() : &nothing, bytes.count(), tree, name, dir, source, rel);
}
