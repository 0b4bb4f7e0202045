/*
 * Cleans, splits, classifies and compares path text. normalize() is one template for both
 * character widths; it edits the caller's buffer through PathText in numbered steps that rely on
 * their order, since later steps expect a single separator kind without doubles. The split
 * functions cut at a separator or dot and copy the parts out, and both absolute-path tests end in
 * absolute_prefix().
 */
#include "Core/core_Path.h"

#include <cctype>
#include <cstring>

#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"

namespace {

template <class C>
size_t length_of(const C* s)
{
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// A view of the caller's buffer. erase() closes the gap and shortens len but moves no terminator,
// so the text is unterminated until normalize() writes the final zero.
template <class C>
struct PathText {
  C* s;
  size_t len;

  void erase(size_t at, size_t n)
  {
    std::memmove(s + at, s + at + n, (len - at - n) * sizeof(C));
    len -= n;
  }
};

template <class C>
inline bool is_blank(C c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

template <class C>
void normalize(C* path, C sep, size_t capacity)
{
  if (!path) return;
  const C other = sep == C('/') ? C('\\') : C('/');
  PathText<C> t{path, length_of(path)};
  // Capacity counts the terminator. With this default, step 8 can add its separator only if
  // earlier steps removed something.
  if (capacity == 0) capacity = t.len + 1;

  // 1. Blanks and one pair of quotes, until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    size_t lead = 0;
    while (lead < t.len && is_blank(t.s[lead])) ++lead;
    if (lead) t.erase(0, lead), changed = true;
    while (t.len && is_blank(t.s[t.len - 1])) --t.len, changed = true;
    for (size_t q = 0; q < t.len; ++q) {
      if (t.s[q] != C('"')) continue;
      for (size_t r = q + 1; r < t.len; ++r)
        if (t.s[r] == C('"')) {
          // The later quote goes first so that q still points at the earlier one. One pair goes
          // per pass, and the next pass trims blanks it exposed: a quoted " a " ends as "a". A
          // lone quote stays.
          t.erase(r, 1);
          t.erase(q, 1);
          changed = true;
          break;
        }
      break;
    }
  }

  // 2. One separator kind (the first character keeps its own), no doubled separators.
  if (t.len > 1) {
    for (size_t i = 1; i < t.len; ++i)
      if (t.s[i] == other) t.s[i] = sep;
    // Compacts in place, comparing with the last character kept, so "a///b" becomes "a/b".
    size_t w = 1;
    for (size_t i = 1; i < t.len; ++i)
      if (!(t.s[i] == sep && t.s[w - 1] == sep)) t.s[w++] = t.s[i];
    t.len = w;
  }

  // 3. A "./" prefix goes; a name that starts with a dot (".hidden") is a name and stays.
  while (t.len > 1 && t.s[0] == C('.') && t.s[1] == sep) t.erase(0, 2);

  // 4. "." components.
  for (size_t i = 1; i < t.len;) {
    if (t.s[i] == C('.') && (t.s[i - 1] == sep || t.s[i - 1] == C(':'))) {
      if (i + 1 < t.len && t.s[i + 1] == sep) {
        // The index stays put because another "." may have moved into this place, as in "a/././b".
        t.erase(i, 2);
        continue;
      }
      if (i + 1 == t.len) {
        t.erase(i, 1);
        continue;
      }
    }
    ++i;
  }

  // 5. ".." cancels the component before it, unless that is ".." itself or there is none.
  if (t.len >= 4 && !(t.s[0] == C('.') && t.s[1] == C('.') && t.s[2] == sep)) {
    // For "a/b/../c", the dots are found at 4, start moves back to 2, and five characters go,
    // leaving "a/c". The scan back also stops at ':', so a drive is never cancelled.
    for (size_t i = 1; i + 1 < t.len;) {
      bool dots = t.s[i] == C('.') && t.s[i + 1] == C('.') && t.s[i - 1] == sep &&
                  (i + 2 == t.len || t.s[i + 2] == sep);
      if (dots) {
        size_t start = i - 1; // the separator before ".."
        while (start > 0 && t.s[start - 1] != sep && t.s[start - 1] != C(':')) --start;
        size_t comp = (i - 1) - start;
        bool parent = comp == 2 && t.s[start] == C('.') && t.s[start + 1] == C('.');
        if (comp > 0 && !parent) {
          size_t stop = i + 2 < t.len ? i + 3 : i + 2;
          t.erase(start, stop - start);
          // Resumes where the text closed up, since another ".." may now stand there; at least 1,
          // because the test reads the character before i.
          i = start > 0 ? start : 1;
          continue;
        }
      }
      ++i;
    }
  }

  // 6. Leading separators, except the single '/' of a longer path ("/dev/...").
  if (!(t.len > 2 && t.s[0] == C('/') && t.s[1] != C('/'))) {
    size_t lead = 0;
    while (lead < t.len && t.s[lead] == sep) ++lead;
    if (lead) t.erase(0, lead);
  }
  // 7. Trailing separators.
  while (t.len && t.s[t.len - 1] == sep) --t.len;

  // 8. "C:dir" becomes "C:/dir" when the buffer has room for it.
  if (t.len >= 4 && t.len + 2 <= capacity && t.s[0] < 128 && std::isalpha(int(t.s[0])) && t.s[1] == C(':') &&
      t.s[2] != C('/') && t.s[2] != C('\\')) {
    std::memmove(t.s + 3, t.s + 2, (t.len - 2) * sizeof(C));
    t.s[2] = C('/');
    ++t.len;
  }
  t.s[t.len] = 0;
}

// The array's count includes the terminator, so an empty result holds one zero byte.
bool set_output(Array<char>* out, const char* text, size_t n)
{
  if (!out) return false;
  if (!out->resize(uint32_t(n + 1))) return false;
  std::memcpy(out->begin(), text, n);
  (*out)[uint32_t(n)] = 0;
  return true;
}

// Returns 0 for no separator. That is unambiguous because position 0 is never examined: "/dev"
// gives 0 and stays whole.
template <class C>
size_t last_separator(const C* path, size_t len)
{
  for (size_t i = len; i-- > 1;)
    if (path[i] == C('/') || path[i] == C('\\')) return i;
  return 0;
}

// Only p is lowered, so the prefix must be given in lower case. A text shorter than the prefix
// fails at its terminator and is read no further.
bool starts_nocase(const char* p, const char* prefix, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    char a = p[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool absolute_prefix(const char* p)
{
  static const struct {
    const char* text;
    size_t n;
  } devices[] = {{"/app_home", 9}, {"/dev", 4},  {"host0:", 6}, {"ux0:", 4},
                 {"app0:", 5},     {"game:", 5}, {"/host/", 6}, {"/app0/", 6}};
  if (!p || !*p) return false;
  if (p[0] == '/') return true; // absolute on this platform (covers the '/' device prefixes)
  if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') return true;
  // The chain stops at the first mismatch, so a short string is not read past its terminator.
  if (p[0] == '\\' && p[1] == '\\' && p[2] == '?' && p[3] == '\\' && std::isalpha(static_cast<unsigned char>(p[4])) &&
      p[5] == ':')
    return true;
  for (const auto& d : devices)
    if (starts_nocase(p, d.text, d.n)) return true;
  return false;
}

} // namespace

namespace StringUtil {

void normalize_path(char* path, char delim, size_t capacity)
{
  TASSERT(delim == '\\' || delim == '/');
  normalize<char>(path, delim, capacity);
}

void normalize_path_w(char16_t* path, char16_t delim, size_t capacity)
{
  TASSERT(delim == u'\\' || delim == u'/');
  normalize<char16_t>(path, delim, capacity);
}

void split_path(const char* path, Array<char>* dir, Array<char>* name)
{
  if (!path) path = "";
  size_t len = std::strlen(path);
  size_t at = last_separator(path, len);
  if (at == 0) {
    set_output(dir, "", 0);
    set_output(name, path, len);
  } else {
    set_output(dir, path, at);
    set_output(name, path + at + 1, len - at - 1);
  }
}

void split_path_w(const char16_t* path, FixedWString<4096>* dir, FixedWString<4096>* name)
{
  if (!path) path = u"";
  size_t len = length_of(path);
  size_t at = last_separator(path, len);
  char16_t part[FixedWString<4096>::Capacity + 1];
  auto put = [&](FixedWString<4096>* out, const char16_t* from, size_t n) {
    if (!out) return;
    // A part too long for the output is cut to its capacity, which also keeps the copy inside the
    // local buffer.
    if (n > FixedWString<4096>::Capacity) n = FixedWString<4096>::Capacity;
    std::memcpy(part, from, n * sizeof(char16_t));
    part[n] = 0;
    out->assign(part);
  };
  if (at == 0) {
    put(dir, path, 0);
    put(name, path, len);
  } else {
    put(dir, path, at);
    put(name, path + at + 1, len - at - 1);
  }
}

// The whole text is searched, so pass a name without directories. "a.tar.gz" gives "a.tar" and
// "gz"; ".hidden" gives an empty base and "hidden".
void split_ext(const char* name, Array<char>* base, Array<char>* ext)
{
  if (!name) name = "";
  size_t len = std::strlen(name);
  const char* dot = std::strrchr(name, '.');
  if (!dot) {
    set_output(base, name, len);
    set_output(ext, "", 0);
  } else {
    set_output(base, name, size_t(dot - name));
    set_output(ext, dot + 1, len - size_t(dot - name) - 1);
  }
}

bool path_equal(const char* a, const char* b)
{
  // Two null paths are equal; null and an empty string are not.
  if (!a || !b) return a == b;
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  for (;; ++a, ++b) {
    if (!*a || !*b) break;
    if (sep(*a) && sep(*b)) continue;
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  }
  if (!*a && !*b) return true;
  // One path has ended, and the other may hold just one more separator: "a/b/" equals "A\b", but
  // "a/bc" does not.
  const char* rest = *a ? a : b;
  return sep(rest[0]) && !rest[1];
}

bool is_absolute_path(const char* path) { return absolute_prefix(path); }

bool is_absolute_path_w(const char16_t* path)
{
  if (!path) return false;
  char utf8[1024];
  utf16_to_utf8(path, sizeof(utf8), utf8);
  return absolute_prefix(utf8);
}

// For "*ab" on "aab", the first try fails at the second 'a'; the star then takes one character and
// "ab" matches the rest. Remembering only the last star suffices, as earlier ones need not take
// more.
bool wildcard_match(const char* pattern, const char* text)
{
  const char* p = pattern ? pattern : "";
  const char* t = text ? text : "";
  // Greedy match that remembers the last star; on a mismatch the star takes one more character.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*t) {
    if (*p == '*') {
      star = p++;
      resume = t;
    } else if (*p && *p == *t) {
      ++p, ++t;
    } else if (star) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == 0;
}

} // namespace StringUtil
