// Texts from data files and the command line reach these routines unchecked: none may read or write
// outside its buffers whatever the bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "Core/core_Path.h"
#include "Core/core_PathName.h"
#include "Core/core_StringUtil.h"
#include "Core/core_Utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* s = text.c_str();

  // Input may reach 4096 bytes, so long texts test the 300-unit limit; 900 bytes allow three per
  // unit, the most UTF-8 needs for one.
  char16_t wide[300];
  uint32_t units = utf8_to_utf16(s, 300, wide);
  char back[900];
  utf16_to_utf8(wide, sizeof back, back);
  (void)units;

  // Normalising edits in place, so it gets a copy: s points into text and is read again below.
  std::string path = text;
  StringUtil::normalize_path(path.data(), '/');
  StringUtil::normalize_path_w(wide, u'/', 300);
  PathName p(s);
  p.join(s, s);

  // Five bytes give a two-byte pattern and a three-byte subject.
  size_t half = size / 2;
  std::string pattern(text, 0, half), subject(text, half);
  StringUtil::wildcard_match(pattern.c_str(), subject.c_str());

  const char* end = nullptr;
  StringUtil::parse_float(s, &end);
  // Stopping on the terminator, at s + size, is still allowed.
  if (end < s || end > s + text.size()) __builtin_trap();

  std::string args = text;
  Array<char*> list;
  StringUtil::split_args(args.data(), &list, size & 1);
  // Far smaller than the longest input, so the escapers must respect the size passed.
  char esc[256];
  StringUtil::escape_quotes(s, sizeof esc, esc);
  StringUtil::unescape_quotes(s, sizeof esc, esc);
  StringUtil::escape_xml(s, sizeof esc, esc);
  Color c;
  StringUtil::parse_color(s, &c);
  return 0;
}
