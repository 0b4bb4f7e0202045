// The JSON reader: one pass over a private copy of the text, strings decoded in place, values linked
// into lists whose cells come from a region; the tree is filled only once the whole text was accepted.
#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_StringUtil.h"
#include "Core/da_DataParser.h"
#include "Core/da_Region.h"

namespace {

enum Tag : uint8_t { TagNumber, TagString, TagArray, TagObject, TagTrue, TagFalse, TagNull };

struct Cell;
// The tag says which union member holds: number for TagNumber, text for TagString, list for arrays
// and objects, where null means empty. True, false and null are told by the tag alone.
struct Value {
  Tag tag;
  union {
    double number;
    char* text;
    Cell* list;
  };
};
struct Cell {
  Value value;
  Cell* next;
  char* key;
};

enum Error {
  ErrNone = 0,
  ErrBadNumber = 1,
  ErrBadString = 2,
  ErrBadIdentifier = 3,
  ErrStackOverflow = 4,
  ErrStackUnderflow = 5,
  ErrMismatchBracket = 6,
  ErrUnexpectedCharacter = 7,
  ErrUnquotedKey = 8,
  ErrAllocation = 10,
  ErrUnknown = 11,
};

const char* error_text(int code)
{
  switch (code) {
  case ErrBadNumber: return "bad number";
  case ErrBadString: return "bad string";
  case ErrBadIdentifier: return "bad identifier";
  case ErrStackOverflow: return "stack overflow";
  case ErrStackUnderflow: return "stack underflow";
  case ErrMismatchBracket: return "mismatch bracket";
  case ErrUnexpectedCharacter: return "unexpected character";
  case ErrUnquotedKey: return "unquoted key";
  case ErrAllocation: return "allocation failuer";
  default: return "unknown error";
  }
}

// The number of containers that may be open at once; the 33rd gives the stack overflow error. It
// also bounds how deep convert() recurses.
constexpr int MaxDepth = 32;

bool is_blank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
// What may follow a string, number or word. The terminator counts, so a bare value may end the
// text.
bool is_delim(char c) { return c == 0 || is_blank(c) || c == ',' || c == ':' || c == ']' || c == '}'; }
int hex(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An open container. The tail lets members be appended in text order without walking the list.
struct Frame {
  Tag tag;
  Cell* head;
  Cell* tail;
  char* key;         // this container's own key in its parent
};

class Parser {
public:
  explicit Parser(da::Region& cells) : _cells(cells) {}

  // Keeps open containers on _stack instead of recursing. In an object, a string met while
  // key_waiting is false becomes the key, and the next value takes it. A finished value goes to
  // the innermost open container or, with none open, to *out, which ends the parse there.
  int parse(char* text, Value* out)
  {
    char* p = text;
    int depth = 0;
    char prev = '[';            // what stood before: a bracket, ',' or ':', or 'v' for a value
    bool key_waiting = false;
    char* key = nullptr;
    for (;;) {
      while (is_blank(*p)) ++p;
      char c = *p;
      if (c == 0) return ErrUnknown;
      Value v;
      bool have = false;
      if (c == '[' || c == '{') {
        if (depth > 0 && _stack[depth - 1].tag == TagObject && !key_waiting) return ErrUnquotedKey;
        if (depth >= MaxDepth) return ErrStackOverflow;
        // The key goes into the frame because the members inside reuse the variable; closing the
        // container brings it back.
        _stack[depth++] = Frame{c == '[' ? TagArray : TagObject, nullptr, nullptr, key};
        key = nullptr;
        key_waiting = false;
        prev = c;
        ++p;
        continue;
      }
      if (c == ']' || c == '}') {
        if (depth == 0) return ErrStackUnderflow;
        Frame& f = _stack[depth - 1];
        if ((c == ']') != (f.tag == TagArray)) return ErrMismatchBracket;
        // A key is still without its value, as in {"a"}.
        if (c == '}' && key_waiting) return ErrUnexpectedCharacter;
        v.tag = f.tag;
        v.list = f.head;
        key = f.key;
        --depth;
        ++p;
        // A container inside an object could only be opened after a key, so that key is waiting
        // again and the check further down accepts the value.
        key_waiting = depth > 0 && _stack[depth - 1].tag == TagObject;
        have = true;
      } else if (c == ',') {
        // Refuses a comma after an opening bracket, after another comma and after a bare key.
        if (prev != 'v' || key_waiting) return ErrUnexpectedCharacter;
        prev = ',';
        ++p;
        continue;
      } else if (c == ':') {
        if (prev != 'v' || !key_waiting) return ErrUnexpectedCharacter;
        prev = ':';
        ++p;
        continue;
      } else if (c == '"') {
        char* s = nullptr;
        int e = read_string(&p, &s);
        if (e) return e;
        if (depth > 0 && _stack[depth - 1].tag == TagObject && !key_waiting) {
          key = s;
          key_waiting = true;
          prev = 'v';
          continue;
        }
        v.tag = TagString;
        v.text = s;
        have = true;
      } else if ((c >= '0' && c <= '9') || (c == '-' && ((p[1] >= '0' && p[1] <= '9') || p[1] == '.'))) {
        const char* end = p;
        v.tag = TagNumber;
        v.number = StringUtil::parse_float(p, &end);
        // "12ab" stops at 'a', which is no delimiter, so the whole is refused rather than read as
        // 12.
        if (end == p || !is_delim(*end)) return ErrBadNumber;
        p = const_cast<char*>(end);
        have = true;
      } else if (c >= 'a' && c <= 'z') {
        char* w = p;
        while (*p >= 'a' && *p <= 'z') ++p;
        size_t n = size_t(p - w);
        if (n == 4 && std::memcmp(w, "true", 4) == 0) v.tag = TagTrue;
        else if (n == 5 && std::memcmp(w, "false", 5) == 0) v.tag = TagFalse;
        else if (n == 4 && std::memcmp(w, "null", 4) == 0) v.tag = TagNull;
        else return ErrBadIdentifier;
        if (!is_delim(*p)) return ErrBadIdentifier;
        have = true;
      } else {
        return ErrUnexpectedCharacter;
      }
      if (!have) continue;
      prev = 'v';
      if (depth == 0) {
        *out = v;
        return ErrNone;
      }
      Frame& f = _stack[depth - 1];
      // A number or word in an object with no key before it, as in {1}.
      if (f.tag == TagObject && !key_waiting) return ErrUnquotedKey;
      auto* cell = static_cast<Cell*>(_cells.alloc(sizeof(Cell)));
      if (!cell) return ErrAllocation;
      cell->value = v;
      cell->next = nullptr;
      cell->key = f.tag == TagObject ? key : nullptr;
      if (f.tail) f.tail->next = cell;
      else f.head = cell;
      f.tail = cell;
      key = nullptr;
      key_waiting = false;
    }
  }

private:
  // Writes one to three bytes, enough for the four hex digits of an escape: 0x20AC becomes E2 82
  // AC.
  static void put_utf8(char*& w, uint32_t u)
  {
    if (u < 0x80) {
      *w++ = char(u);
    } else if (u < 0x800) {
      *w++ = char(0xC0 | u >> 6);
      *w++ = char(0x80 | (u & 0x3F));
    } else {
      *w++ = char(0xE0 | u >> 12);
      *w++ = char(0x80 | (u >> 6 & 0x3F));
      *w++ = char(0x80 | (u & 0x3F));
    }
  }

  static int read_string(char** pp, char** out)
  {
    char* p = *pp + 1;
    char* w = p;
    *out = p;
    for (;;) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      // The terminator is below 32 too, so an unclosed string stops here and not past the end.
      if (c < 32 || c == 127) return ErrBadString;
      if (c == '\\') {
        char e = p[1];
        p += 2;
        switch (e) {
        case '"': *w++ = '"'; break;
        case '\\': *w++ = '\\'; break;
        case '/': *w++ = '/'; break;
        case 'b': *w++ = '\b'; break;
        case 'f': *w++ = '\f'; break;
        case 'n': *w++ = '\n'; break;
        case 'r': *w++ = '\r'; break;
        case 't': *w++ = '\t'; break;
        case 'u': {
          uint32_t u = 0;
          for (int k = 0; k < 4; ++k) {
            // hex() gives -1 for the terminator, so a cut-off escape ends the loop inside the
            // text.
            int h = hex(p[k]);
            if (h < 0) return ErrBadString;
            u = u << 4 | uint32_t(h);
          }
          p += 4;
          put_utf8(w, u);
          break;
        }
        default: return ErrBadString;
        }
        continue;
      }
      *w++ = char(c);
      ++p;
    }
    // The closing quote is at p and w <= p, so the terminator never covers the delimiter after it.
    ++p;
    if (!is_delim(*p)) return ErrBadString;
    *w = 0;
    *pp = p;
    return ErrNone;
  }

  da::Region& _cells;
  Frame _stack[MaxDepth];
};

// Single values become attributes of node, and non-empty containers become child nodes. Array
// members are named by position, so {"a":[5,7]} gives a node "a" with attributes "0" = 5 and "1" =
// 7. False when the tree cannot add a node or an attribute.
bool convert(const Value& v, DataTree& tree, uint32_t node, const char* name)
{
  switch (v.tag) {
  case TagNumber:
  case TagString:
  case TagTrue:
  case TagFalse:
  case TagNull: {
    da::Attribute* a = tree.add_attribute(node, name ? name : "");
    if (!a) return false;
    if (v.tag == TagNumber) a->set_number(float(v.number));
    else if (v.tag == TagString) a->set_string(tree.alloc_string(v.text));
    else if (v.tag == TagNull) a->set_string(tree.alloc_string("null"));
    else a->set_bool(v.tag == TagTrue);
    return true;
  }
  case TagArray:
  case TagObject: {
    if (!v.list) return true;
    uint32_t target = node;
    // Only the top value has a null name; when it is a container, its members go straight into the
    // given node.
    if (name) {
      int32_t id = tree.add_node(node, name);
      if (id < 0) return false;
      target = uint32_t(id);
    }
    int index = 0;
    for (const Cell* c = v.list; c; c = c->next, ++index) {
      char num[16];
      const char* member = c->key;
      if (v.tag == TagArray) {
        format_string(num, sizeof num, "%d", index);
        member = num;
      }
      if (!convert(c->value, tree, target, member ? member : "")) return false;
    }
    return true;
  }
  }
  return false;
}

} // namespace

namespace da {

bool read_json(const uint8_t* data, uint32_t size, DataTree& tree, DataParser& parser)
{
  auto* text = static_cast<char*>(mem::tmp_mem().alloc(size_t(size) + 1));
  if (!text) {
    parser.set_last_error("Json error: allocation failuer");
    return false;
  }
  if (size) std::memcpy(text, data, size);
  // The parser is given no length and stops at this zero.
  text[size] = 0;
  Region cells(4096, 4096);
  Parser p(cells);
  Value top{};
  int e = size ? p.parse(text, &top) : ErrUnknown;
  bool ok = e == ErrNone;
  if (ok) {
    tree.clear();
    tree.create_root();
    ok = convert(top, tree, uint32_t(tree.root()), nullptr);
    if (!ok) parser.set_last_error("Json error: allocation failuer");
  } else {
    char msg[64];
    format_string(msg, sizeof msg, "Json error: %s", error_text(e));
    parser.set_last_error(msg);
  }
  // Keys and strings in the cells point into this buffer, so it must last until convert() is done.
  mem::tmp_mem().free(text);
  return ok;
}

} // namespace da
