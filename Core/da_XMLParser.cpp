/*
 * Turns XML text into the nodes and attributes of a DataTree, one character at a time. parse()
 * checks the declaration line, resets the tree, cuts the rest into lines, drops comments and hands
 * each remaining character to put(). put() moves between numbered states, gathers names and values
 * through append(), and calls store_attribute() at a value's closing quote. _node_stack ties the
 * steps together: the root lies at the bottom and the innermost open element on top, and new nodes
 * and attributes are attached to that top entry. A false from put() ends the parse.
 */
#include "Core/da_XMLParser.h"

#include <cstdarg>
#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Log.h"

namespace {

const char* const XMLParserChannel = "DataParser::XMLParser";

// '\r' is not a blank: parse() strips one at a line's end, and one left between tags is an
// unexpected character.
bool is_xml_blank(char c) { return c == '\t' || c == '\n' || c == ' '; }
bool is_xml_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_xml_digit(char c) { return c >= '0' && c <= '9'; }
bool is_xml_name_char(char c) { return is_xml_letter(c) || is_xml_digit(c) || c == '-' || c == ':' || c == '_'; }
using StringUtil::equal_nocase;

} // namespace

namespace da {
bool read_xml(DataParser::XMLParser& reader, const uint8_t* data, uint32_t size, DataTree& tree, DataParser& parser,
              const char* name)
{
  return reader.parse(data, size, tree, parser, name);
}
} // namespace da

// Needs _owner, so it can run only after parse() has set it. A rejected character gives two calls:
// put() or a helper reports the cause, then parse() reports line and column.
void DataParser::XMLParser::error(const char* fmt, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  format_string_v(buf, sizeof buf, fmt, ap);
  va_end(ap);
  _owner->set_last_error(buf);
  // The finished text goes through "%s" because names and characters from the input may contain
  // '%'.
  Log::error(XMLParserChannel, "%s", buf);
}

bool DataParser::XMLParser::append(char* buf, uint32_t* len, char c)
{
  // buf must hold MaxName + 1 bytes: the 63rd character lands at index 62 and the terminator at
  // 63, so a 64th is refused.
  if (*len >= MaxName) {
    error("%s:%i  name or value longer than %u characters\n", _file.c_str(), int(_line), MaxName);
    return false;
  }
  buf[(*len)++] = c;
  buf[*len] = 0;
  return true;
}

bool DataParser::XMLParser::parse(const uint8_t* data, uint32_t size, DataTree& tree, DataParser& owner, const char* name)
{
  _owner = &owner;
  _tree = &tree;
  _file.set(name ? name : "stream");
  _line = 1;
  _state = 0;
  _element_len = _attr_name_len = _attr_value_len = 0;
  _element[0] = _attr_name[0] = _attr_value[0] = 0;
  _in_tag = false;
  _opening = true;
  _node_stack.clear();

  // Lines, line ends removed; a line longer than the reader's buffer is refused rather than split.
  uint32_t pos = 0;
  char line[MaxLine + 1];
  // Returns 1 for a line, 0 at the end of the data and -1 for a line over MaxLine; *len is written
  // only with 1.
  auto next_line = [&](uint32_t* len) -> int {
    if (pos >= size) return 0;
    uint32_t start = pos;
    while (pos < size && data[pos] != '\n') ++pos;
    uint32_t end = pos;
    if (pos < size) ++pos;
    // The end > start test keeps an empty line from reading the byte before it.
    if (end > start && data[end - 1] == '\r') --end;
    if (end - start > MaxLine) return -1;
    std::memcpy(line, data + start, end - start);
    line[end - start] = 0;
    *len = end - start;
    return 1;
  };

  uint32_t len = 0;
  int got = next_line(&len);
  const char* end_decl = got > 0 ? std::strstr(line, "?>") : nullptr;
  const char* version = got > 0 ? std::strstr(line, "version=\"1.0\" ") : nullptr;
  // Passes for <?xml version="1.0" encoding="utf-8"?>. Empty data gives got == 0 and fails here
  // too, before tree.clear(), so a refused declaration leaves the caller's tree as it was.
  // Failures further down leave a partly built tree.
  if (got <= 0 || std::strncmp(line, "<?xml ", 6) != 0 || !version || (end_decl && version > end_decl) || !end_decl) {
    error("\"%s\" is not a valid XML file, aborting parsing\n", _file.c_str());
    return false;
  }
  tree.clear();
  tree.create_root();
  // The root's id stays at the bottom of the stack as the parent of top-level elements.
  uint32_t root = uint32_t(tree.root());
  _node_stack.add(1, &root);

  // Declared outside the line loop so that a comment can run over several lines.
  bool in_comment = false;
  while ((got = next_line(&len)) != 0) {
    ++_line;
    if (got < 0) {
      error("%s:%i  line longer than %u characters, parsing aborted\n", _file.c_str(), int(_line), MaxLine);
      return false;
    }
    for (uint32_t i = 0; i < len; ++i) {
      int column = int(i) + 1;
      if (in_comment) {
        // Looking ahead near the line's end is fine because strncmp stops at the terminator that
        // next_line wrote.
        if (std::strncmp(line + i, "-->", 3) == 0) {
          in_comment = false;
          // Together with the loop's ++i this skips all three characters of the marker.
          i += 2;
        }
        continue;
      }
      if (std::strncmp(line + i, "<!--", 4) == 0) {
        in_comment = true;
        i += 3;
        continue;
      }
      if (std::strncmp(line + i, "-->", 3) == 0) {
        error("%s:%i,%i closing comment without opening one, parsing aborted\n", _file.c_str(), int(_line), column);
        return false;
      }
      if (!put(line[i])) {
        error("%s:%i,%i  parsing aborted\n", _file.c_str(), int(_line), column);
        return false;
      }
    }
  }
  return true;
}

// Picks the attribute's type from its text: empty is a string, true/yes/false/no in any case a
// bool, digits with an optional sign and at most one dot a number, the rest a string. So "-12" and
// "1.5" become numbers, while "1.2.3", "1e5" and "-" stay strings.
bool DataParser::XMLParser::store_attribute()
{
  da::Attribute* a = _tree->add_attribute(*_node_stack.last(), _attr_name);
  if (!a) {
    error("internal error\n");
    return false;
  }
  const char* v = _attr_value;
  if (_attr_value_len == 0) {
    a->set_string(_tree->alloc_string(""));
  } else if (equal_nocase(v, "true") || equal_nocase(v, "yes")) {
    a->set_bool(true);
  } else if (equal_nocase(v, "false") || equal_nocase(v, "no")) {
    a->set_bool(false);
  } else {
    const char* s = v;
    if (*s == '-' || *s == '+') ++s;
    int digits = 0, dots = 0, other = 0;
    for (const char* p = s; *p; ++p) {
      if (is_xml_digit(*p)) ++digits;
      else if (*p == '.') ++dots;
      else ++other;
    }
    if (!other && digits && dots == 0) {
      bool neg = *v == '-';
      double n = 0;
      for (const char* p = s; *p; ++p) n = n * 10 + (*p - '0');
      // Summed as a double but stored as a float, so whole numbers above 16777216 may be rounded:
      // "16777217" is stored as 16777216.
      a->set_number(float(neg ? -n : n));
    } else if (!other && digits && dots == 1) {
      a->set_number(float(StringUtil::parse_float(v)));
    } else {
      // The text goes through the tree's alloc_string because _attr_value is reused for the next
      // attribute.
      a->set_string(_tree->alloc_string(v));
    }
  }
  _attr_name_len = _attr_value_len = 0;
  _attr_name[0] = _attr_value[0] = 0;
  return true;
}

// State 0 waits for '<', 2 reads an element name, 3 waits for an attribute or the tag's end, 1 for
// the '>' after a '/', 4 reads an attribute name, 5 waits for '=', 6 for the opening quote, and 7
// reads the value. <a b="1"/> runs through 2, 3, 4, 6, 7, 3, 1 and back to 0.
bool DataParser::XMLParser::put(char c)
{
  switch (_state) {
  case 0:
    if (is_xml_blank(c)) return true;
    if (c == '<') {
      _state = 2;
      _element_len = 0;
      _element[0] = 0;
      _opening = true;
      return true;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  case 2: {
    bool first = _element_len == 0 && _opening;
    if (first && c == '/') {
      _opening = false;
      return true;
    }
    if (first && !is_xml_letter(c)) {
      error("%s:%i  node name cannot start with '%c'\n", _file.c_str(), int(_line), c);
      return false;
    }
    if (is_xml_name_char(c)) return append(_element, &_element_len, c);
    if (_opening && (is_xml_blank(c) || c == '>' || c == '/')) {
      // The node is created as soon as its name ends, so the attributes that follow find it on top
      // of the stack.
      int32_t id = _tree->add_node(*_node_stack.last(), _element);
      uint32_t u = uint32_t(id);
      if (id < 0 || _node_stack.add(1, &u) == ArrayFailed) {
        error("internal error\n");
        return false;
      }
      if (c == '/') {
        // An empty-element tag: the coming '>' ends it like an end tag of the same name.
        _opening = false;
        return true;
      }
      _element_len = 0;
      _element[0] = 0;
      if (c == '>') {
        _state = 0;
      } else {
        _state = 3;
        _in_tag = true;
      }
      return true;
    }
    if (!_opening && c == '/') {
      error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
      return false;
    }
    if (!_opening && (c == '>' || is_xml_blank(c))) {
      // The root must stay on the stack, so an end tag with no open element is an error.
      if (_node_stack.count() <= 1) {
        error("internal error\n");
        return false;
      }
      DataNode* top = _tree->node_at(*_node_stack.last());
      if (top && std::strcmp(top->name(), _element) == 0) {
        _node_stack.remove(_node_stack.count() - 1);
        _state = 0;
        _opening = true;
        return true;
      }
      error("opening/closing node mismatch: \"%s\"/\"%s\"\n", top ? top->name() : "", _element);
      _state = 0;
      return false;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  }
  case 3:
    if (is_xml_blank(c)) return true;
    if (is_xml_letter(c)) {
      _attr_name_len = 0;
      _attr_name[0] = 0;
      _state = 4;
      return append(_attr_name, &_attr_name_len, c);
    }
    if (c == '/' && _in_tag) {
      _state = 1;
      return true;
    }
    if (c == '>' && _in_tag) {
      _state = 0;
      _in_tag = false;
      return true;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  case 1:
    if (c == '>') {
      // No name check here: the '/' came inside the tag that was just opened, so the top entry is
      // its own node.
      if (_node_stack.count() <= 1) {
        error("internal error\n");
        return false;
      }
      _node_stack.remove(_node_stack.count() - 1);
      _state = 0;
      _in_tag = false;
      return true;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  case 4:
    if (is_xml_name_char(c)) return append(_attr_name, &_attr_name_len, c);
    if (is_xml_blank(c)) {
      _state = 5;
      return true;
    }
    if (c == '=') {
      _state = 6;
      return true;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  case 5:
    if (is_xml_blank(c)) return true;
    if (c == '=') {
      _state = 6;
      return true;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  case 6:
    if (is_xml_blank(c)) return true;
    if (c == '"') {
      _state = 7;
      _attr_value_len = 0;
      _attr_value[0] = 0;
      return true;
    }
    error("%s:%i  unexpected character '%c'\n", _file.c_str(), int(_line), c);
    return false;
  case 7:
    if (c == '"') {
      if (!store_attribute()) return false;
      _state = 3;
      return true;
    }
    // Characters are stored as they come, so "&amp;" remains five characters.
    return append(_attr_value, &_attr_value_len, c);
  }
  return false;
}
