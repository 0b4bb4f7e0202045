/*
 * Keeps translated interface texts in hash tables, one per pair of language and region, and finds
 * them by the hash of an identifier. Loading parses a string table into a locale's table, while
 * the characters are copied into one region shared by the locales. Selecting stores two indexes,
 * the current locale and the region-less one of its language, and a query tries them in that
 * order. So loading has to come before selecting, and selecting before querying. Shutdown frees
 * tables and texts together, and text pointers handed out earlier end with it.
 */
#include "Core/core_Localization.h"

#include <cstdio>
#include <cstring>

#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/core_Hash.h"
#include "Core/core_HashTab.h"
#include "Core/core_Path.h"
#include "Core/core_StringUtil.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/mem_RegionAlloc.h"

namespace Localization {

namespace {

const char* const LocalizationChannel = "Localization";
using Table = HashTab<const char16_t*>;

struct Locale {
  Table* table;
  uint32_t language_hash;
  char language[12];
  uint32_t region_hash;
  char region[12];
};

// The two indexes point into locales, with -1 for none. Locales are appended and not removed
// singly, so an index holds until shutdown.
struct State {
  CArray<Locale, 32> locales;
  int current = -1;
  int fallback = -1;
  mem::RegionAlloc* texts = nullptr;
};

State& state()
{
  static State s;
  return s;
}

// Cuts the code to 11 characters plus the terminator. Matching goes by the hash of the uncut code,
// so a cut affects only what is displayed.
void copy_code(char (&out)[12], const char* code)
{
  std::snprintf(out, sizeof out, "%s", code ? code : "");
}

// Both hashes must match. A locale without a region carries the hash of "", so callers turn a null
// region into "" first.
int find_locale(uint32_t language_hash, uint32_t region_hash)
{
  State& s = state();
  for (uint32_t i = 0; i < s.locales.count(); ++i)
    if (s.locales.at(i).language_hash == language_hash && s.locales.at(i).region_hash == region_hash) return int(i);
  return -1;
}

// Copies units UTF-16 units and adds the terminator itself. The region is created on the first
// text, also after a shutdown, and a replaced text keeps its space there until shutdown.
const char16_t* copy_text(const char16_t* text, uint32_t units)
{
  State& s = state();
  if (!s.texts) s.texts = mem::create_region_alloc(4096, 1024);
  if (!s.texts) return nullptr;
  char16_t* out = static_cast<char16_t*>(s.texts->alloc((size_t(units) + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, text, size_t(units) * sizeof(char16_t));
  out[units] = 0;
  return out;
}


// One entry line: spaces, the identifier, a space, anything up to '"', then the text, less trailing
// spaces and one closing '"'. Lines without that shape are skipped.
void read_entry(char* line, Table* table)
{
  // Works in place, cutting the line with zeros. For IDS_OK = "Okay" the identifier becomes IDS_OK
  // and the text is Okay; quotes inside the text stay, as just the last one is dropped.
  char* p = line;
  while (*p == ' ') ++p;
  char* id = p;
  while (*p && *p != ' ') ++p;
  if (*p != ' ' || p == id) return;
  *p++ = 0;
  char* quote = std::strchr(p, '"');
  if (!quote) return;
  char* text = quote + 1;
  size_t n = std::strlen(text);
  while (n && text[n - 1] == ' ') --n;
  if (n && text[n - 1] == '"') --n;
  text[n] = 0;

  // Hash 0 is refused here because lookup treats it as no identifier.
  uint32_t hash = calc_hash(id);
  if (hash == 0) return;
  // UTF-8 never needs more UTF-16 units than it has bytes, so n + 1 units hold the text and its
  // terminator.
  Array<char16_t> wide(&mem::tmp_mem());
  if (!wide.resize(uint32_t(n) + 1)) return;
  uint32_t units = utf8_to_utf16(text, uint32_t(n) + 1, wide.begin());
  const char16_t* copy = copy_text(wide.begin(), units);
  if (!copy) return;
  if (Table::Entry* e = table->find(hash)) e->value = copy;
  else table->insert(hash, copy);
}

// Checks the extension, the section line and the count line before any entry is stored, so a
// failed read leaves an existing table as it was.
bool read_table(io::InStream& in, const char* path, Table* table, uint32_t* read_count)
{
  Array<char> base(&mem::tmp_mem()), ext(&mem::tmp_mem());
  Array<char> name(&mem::tmp_mem());
  StringUtil::split_path(path, nullptr, &name);
  StringUtil::split_ext(name.count() ? name.begin() : path, &base, &ext);
  const char* e = ext.count() ? ext.begin() : "";
  if (!StringUtil::equal_nocase(e, "inf")) {
    Log::error(LocalizationChannel, "unsupported string-table format (%s)\n", e);
    return false;
  }
  char line[1025];
  in.read_line(sizeof line, line);
  if (!StringUtil::equal_nocase(line, "[Strings]")) {
    Log::error(LocalizationChannel, "missing \"[Strings]\" line\n");
    return false;
  }
  in.read_line(sizeof line, line);
  unsigned wanted = 0;
  // A space in the pattern matches any amount of white space, even none, so "IDI_STRINGCOUNT=12"
  // passes too.
  if (std::sscanf(line, "IDI_STRINGCOUNT = %u", &wanted) != 1) {
    Log::error(LocalizationChannel, "missing IDI_STRINGCOUNT line\n");
    return false;
  }
  uint32_t left = in.size() - in.tell();
  Array<char> rest(&mem::tmp_mem());
  if (!rest.resize(left + 1)) return false;
  // Shrinks the buffer to the bytes really read plus one for the terminator that ends the line
  // walk.
  rest.resize(in.read(left, rest.begin()) + 1);
  rest[rest.count() - 1] = 0;

  uint32_t lines = 0;
  char* p = rest.begin();
  while (*p && lines < wanted) {
    char* end = p;
    while (*end && *end != '\n' && *end != '\r') ++end;
    // Has to be noted before the line end is overwritten with 0; afterwards a line break and the
    // end of the data would look alike.
    bool more = *end != 0;
    *end = 0;
    // With "\r\n" the piece between the two characters is empty and is not counted. A non-empty
    // line that read_entry skips does count towards the announced number.
    if (end != p) {
      read_entry(p, table);
      ++lines;
    }
    if (!more) break;
    p = end + 1;
  }
  *read_count = lines;
  return true;
}

} // namespace

bool load_string_table(const char* language, const char* region, const char* path)
{
  State& s = state();
  const char* lang = language ? language : "";
  const char* reg = region ? region : "";
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  io::InStream* in = path ? fs->open_read(path) : nullptr;
  int index = find_locale(calc_hash(lang), calc_hash(reg));
  Table* table = index >= 0 ? s.locales.at(uint32_t(index)).table : nullptr;
  // A fresh table belongs to this function until a locale takes it over; an existing one gains
  // entries, and a repeated identifier takes the newer text.
  bool fresh = !table;
  uint32_t count = 0;
  bool ok = false;
  if (in) {
    if (fresh) table = new Table(&mem::tmp_mem());
    ok = read_table(*in, path, table, &count);
    fs->close(in);
  }
  if (ok && fresh) {
    Locale* l = s.locales.push();
    if (l) {
      l->table = table;
      l->language_hash = calc_hash(lang);
      copy_code(l->language, lang);
      l->region_hash = calc_hash(reg);
      copy_code(l->region, reg);
    } else {
      // Without a slot for the locale the load counts as failed, and the branch below deletes the
      // fresh table.
      ok = false;
    }
  }
  if (!ok) {
    if (fresh) delete table;
    Log::note(LocalizationChannel, "failed to load string(s) for locale \"%s\" from file \"%s\"\n", lang, path ? path : "");
    return false;
  }
  if (*reg) Log::note(LocalizationChannel, "loaded %u string(s) for locale \"%s.%s\"\n", count, lang, reg);
  else Log::note(LocalizationChannel, "loaded %u string(s) for locale \"%s\"\n", count, lang);
  return true;
}

void set_locale(const char* language, const char* region)
{
  State& s = state();
  const char* lang = language ? language : "";
  const char* reg = region ? region : "";
  int exact = find_locale(calc_hash(lang), calc_hash(reg));
  int plain = find_locale(calc_hash(lang), calc_hash(""));
  if (exact < 0 && plain < 0) {
    if (*reg) Log::error(LocalizationChannel, "ignoring unknown locale \"%s.%s\"\n", lang, reg);
    else Log::error(LocalizationChannel, "ignoring unknown locale \"%s\"\n", lang);
    return;
  }
  if (exact >= 0 && exact != s.current) {
    s.current = exact;
    if (*reg) Log::note(LocalizationChannel, "\"%s.%s\" locale selected\n", lang, reg);
    else Log::note(LocalizationChannel, "\"%s\" locale selected\n", lang);
  }
  // The fallback changes only when the language has a region-less locale. If no region was asked
  // for, both indexes name the same locale.
  if (plain >= 0) s.fallback = plain;
}

LocaleName current_locale()
{
  State& s = state();
  if (s.current < 0) {
    static const uint32_t unknown = calc_hash("??");
    return {unknown, "??"};
  }
  const Locale& l = s.locales.at(uint32_t(s.current));
  return {l.language_hash, l.language};
}

namespace {
// Without a current locale nothing is found, even if a fallback is set.
const char16_t* lookup(uint32_t hash)
{
  State& s = state();
  if (s.current < 0 || hash == 0) return nullptr;
  if (const Table::Entry* e = s.locales.at(uint32_t(s.current)).table->find(hash)) return e->value;
  if (s.fallback >= 0)
    if (const Table::Entry* e = s.locales.at(uint32_t(s.fallback)).table->find(hash)) return e->value;
  return nullptr;
}
} // namespace

const char16_t* get(const char* identifier) { return identifier ? lookup(calc_hash(identifier)) : nullptr; }

void expand_vars(const char16_t* text, char16_t* output, size_t size)
{
  if (!output || size == 0) return;
  size_t n = 0;
  auto put = [&](char16_t c) {
    // Keeps one unit back for the terminator: with size 4, three units are stored and the rest are
    // dropped.
    if (n + 1 < size) output[n++] = c;
  };
  for (const char16_t* p = text; p && *p;) {
    if (*p != u'$') {
      put(*p++);
      continue;
    }
    // The name runs to a space, line break, '!', '.' or the end, and that character is copied on
    // the next turn. "$OK." gives the text of OK followed by a dot, while "$A$B" is one name, A$B.
    const char16_t* name = ++p;
    while (*p && *p != u'\n' && *p != u'\r' && *p != u' ' && *p != u'!' && *p != u'.') ++p;
    char16_t wide[256];
    // Only the first 255 units take part in the lookup; a name without a text is still copied
    // whole, without its '$'.
    size_t len = size_t(p - name) < 255 ? size_t(p - name) : 255;
    std::memcpy(wide, name, len * sizeof(char16_t));
    wide[len] = 0;
    char narrow[256];
    utf16_to_utf8(wide, 255, narrow);
    const char16_t* value = lookup(calc_hash(narrow));
    if (value) {
      // The value is copied as it is, so a '$' inside it is not expanded again and texts that name
      // each other cannot loop.
      for (const char16_t* v = value; *v; ++v) put(*v);
    } else {
      for (const char16_t* v = name; v < p; ++v) put(*v);
    }
  }
  output[n] = 0;
}

void expand_vars_utf8(const char* text, char16_t* output, size_t size)
{
  char16_t wide[512];
  utf8_to_utf16(text ? text : "", 512, wide);
  expand_vars(wide, output, size);
}

void shutdown()
{
  State& s = state();
  // Tables go before the list is emptied, since the list holds the only pointers to them.
  // Resetting the indexes makes later queries return null.
  for (Locale& l : s.locales) delete l.table;
  s.locales.resize(0);
  s.current = s.fallback = -1;
  delete s.texts;
  s.texts = nullptr;
}

} // namespace Localization
