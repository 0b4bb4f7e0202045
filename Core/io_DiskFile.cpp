/*
 * Reads files through a mapped view and writes them through a C stream. The input side moves a
 * cursor between the view's begin and end, and the view is unmapped only when the object is
 * destroyed. On the output side the typed writers, raw writes, fill and printf all end in put,
 * which records a failed write in _failed. That flag stays set until the next open, so a caller
 * can write a whole file and learn from finish whether everything reached it.
 */
#include "Core/io_DiskFile.h"

#include <cstdarg>
#include <cstring>

#include "Core/core_StringUtil.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"

namespace {
const char* const InChannel = "InputDiskFile";
const char* const OutChannel = "OutputDiskFile";
} // namespace

InputDiskFile::~InputDiskFile()
{
  if (_view.data && !os::unmap_file(&_view))
    Log::warning(InChannel, "error unmapping view of file :\n%s\n", get_last_error_text());
}

bool InputDiskFile::open(const char* path)
{
  // An object maps one file in its lifetime; a second open would lose the first view.
  TASSERT(!_begin && !_view.data);
  os::MapStep failed = os::MapStep::None;
  if (!os::map_file(path, &_view, &failed)) {
    switch (failed) {
    case os::MapStep::Open: Log::error(InChannel, "can't open \"%s\" :\n%s\n", path, get_last_error_text()); break;
    case os::MapStep::Size: Log::error(InChannel, "can't get size of \"%s\"\n", path); break;
    default:
      Log::error(InChannel, "error getting map view of \"%s\" :\n%s\n", path, get_last_error_text());
      break;
    }
    return false;
  }
  // Positions are 32-bit: a larger file is outside what the streams can address.
  if (_view.size > UINT32_MAX) {
    os::unmap_file(&_view);
    Log::error(InChannel, "can't get size of \"%s\"\n", path);
    return false;
  }
  // An empty file may have no mapped data, so the cursor points at this byte instead. Begin and
  // end are then equal and non-null, and eof is true at once.
  static const uint8_t empty = 0;
  _begin = _cur = _view.data ? _view.data : &empty;
  _end = _begin + _view.size;
  return true;
}

bool InputDiskFile::open(const char16_t* path)
{
  char narrow[1025];
  utf16_to_utf8(path, 1024, narrow);
  return open(narrow);
}

void InputDiskFile::seek(uint32_t pos)
{
  // A position equal to the size is accepted and leaves the stream at its end.
  if (pos <= size()) {
    _cur = _begin + pos;
    return;
  }
  Log::warning(InChannel, "attempt to set position beyond file, forcing to file end\n");
  // On the last byte rather than past it: readers of this stream rely on one byte staying readable.
  _cur = _end > _begin ? _end - 1 : _begin;
}

void InputDiskFile::back(uint32_t count)
{
  if (count <= uint64_t(_cur - _begin)) {
    _cur -= count;
    return;
  }
  Log::warning(InChannel, "skipping set pos before file, forcing to begin\n");
  _cur = _begin;
}

void InputDiskFile::report_overrun(ValueKind kind) const
{
  // Indexed directly by kind, so the order and number of names must follow ValueKind.
  static const char* const names[] = {"sbyte", "ubyte",  "sword", "uword", "sdword", "udword",
                                      "uword", "udword", "int64", "int64", "float",  "float"};
  Log::error(InChannel, "attempt to read %s beyond of file, returning 0\n", names[kind]);
}

uint32_t InputDiskFile::read(uint32_t count, void* buffer)
{
  if (!buffer && count) {
    Log::error(InChannel, "bad target buffer, aborting\n");
    return 0;
  }
  uint64_t rest = left();
  // A request past the end is shortened, not refused: 10 bytes wanted with 6 left copies 6 and
  // returns 6.
  uint32_t n = count < rest ? count : uint32_t(rest);
  if (n) std::memcpy(buffer, _cur, n);
  _cur += n;
  return n;
}

void InputDiskFile::read_line(uint32_t max_len, char* buffer)
{
  TASSERT_MSG(max_len, "max_len");
  if (max_len == 0) return;
  if (!buffer) {
    Log::error(InChannel, "bad target string buffer, aborting\n");
    return;
  }
  copy_line(max_len, buffer);
}

OutputDiskFile::~OutputDiskFile() { finish(); }

bool OutputDiskFile::open(const char* path)
{
  TASSERT(!_file);
  _file = path ? std::fopen(path, "w+b") : nullptr;
  if (!_file) {
    Log::error(OutChannel, "FAILED to open \"%s\" for writing\n", path ? path : "");
    return false;
  }
  // Cleared here so that an object reopened after finish does not carry over the previous file's
  // failure.
  _failed = false;
  return true;
}

// Closes even when the flush failed, since both steps are tried. With _file cleared, a second
// call, such as the destructor's, does nothing and returns the same outcome.
bool OutputDiskFile::finish()
{
  if (!_file) return !_failed;
  if (std::fflush(_file) != 0) _failed = true;
  if (std::fclose(_file) != 0) _failed = true;
  _file = nullptr;
  return !_failed;
}

uint32_t OutputDiskFile::size() const
{
  TASSERT_MSG(_file, "_file");
  if (!_file) return 0;
  // The length is found by moving to the end, so the position is saved first and restored
  // afterwards; otherwise the next write would land at the end.
  long pos = std::ftell(_file);
  std::fseek(_file, 0, SEEK_END);
  long end = std::ftell(_file);
  std::fseek(_file, pos, SEEK_SET);
  return end < 0 ? 0 : uint32_t(end);
}

uint32_t OutputDiskFile::tell() const
{
  TASSERT_MSG(_file, "_file");
  long pos = _file ? std::ftell(_file) : 0;
  return pos < 0 ? 0 : uint32_t(pos);
}

bool OutputDiskFile::eof() const
{
  TASSERT_MSG(_file, "_file");
  // This is the C stream's end flag, which a read sets; merely standing at the end of the file
  // does not.
  return _file ? std::feof(_file) != 0 : true;
}

void OutputDiskFile::seek(uint32_t pos)
{
  TASSERT_MSG(_file, "_file");
  if (_file) std::fseek(_file, long(pos), SEEK_SET);
}

void OutputDiskFile::skip(uint32_t count)
{
  TASSERT_MSG(_file, "_file");
  if (_file) std::fseek(_file, long(count), SEEK_CUR);
}

void OutputDiskFile::back(uint32_t count)
{
  TASSERT_MSG(_file, "_file");
  // Converted to long before negating: negating the unsigned count would wrap, turning 4 into
  // 4294967292.
  if (_file) std::fseek(_file, -long(count), SEEK_CUR);
}

// Returns 1 or 0 for success, not a byte count, and the typed writers pass that on. fwrite is
// asked for one item of n bytes, so a partial write counts as failure. Zero bytes succeed without
// touching the file.
uint32_t OutputDiskFile::put(const void* bytes, uint32_t n)
{
  TASSERT_MSG(_file, "_file");
  if (!_file) return 0;
  if (n && std::fwrite(bytes, n, 1, _file) != 1) {
    _failed = true;
    return 0;
  }
  return 1;
}

uint32_t OutputDiskFile::write_uint8(uint8_t v) { return put(&v, 1); }

uint32_t OutputDiskFile::write_uint16(uint16_t v) { return write_as(io::bytes::put_u16_le, v); }
uint32_t OutputDiskFile::write_uint32(uint32_t v) { return write_as(io::bytes::put_u32_le, v); }
uint32_t OutputDiskFile::write_uint16_be(uint16_t v) { return write_as(io::bytes::put_u16_be, v); }
uint32_t OutputDiskFile::write_uint32_be(uint32_t v) { return write_as(io::bytes::put_u32_be, v); }
uint32_t OutputDiskFile::write_uint64(uint64_t v) { return write_as(io::bytes::put_u64_le, v); }
uint32_t OutputDiskFile::write_uint64_be(uint64_t v) { return write_as(io::bytes::put_u64_be, v); }

uint32_t OutputDiskFile::write_float(float v) { return write_uint32(io::bytes::float_bits(v)); }
uint32_t OutputDiskFile::write_float_be(float v) { return write_uint32_be(io::bytes::float_bits(v)); }

uint32_t OutputDiskFile::write(const void* data, uint32_t count)
{
  TASSERT_MSG(_file, "_file");
  if (!count) return 0;
  // A null source with a count writes that many zero bytes.
  if (!data) return fill(count, 0);
  return put(data, count) ? count : 0;
}

uint32_t OutputDiskFile::fill(uint32_t count, uint8_t byte)
{
  // Goes byte by byte so that the result is the exact number accepted before the first failure.
  uint32_t n = 0;
  while (n < count && put(&byte, 1)) ++n;
  return n;
}

uint32_t OutputDiskFile::printf(const char* fmt, ...)
{
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  int len = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (len < 0) return 0;
  // vsnprintf returns the full length even when it cut the text: 1500 characters formatted means
  // 1023 are written and returned.
  uint32_t n = len >= int(sizeof text) ? uint32_t(sizeof text - 1) : uint32_t(len);
  return put(text, n) ? n : 0;
}
