/*
 * Reads configuration text into a data tree with a character state machine. parse() resets
 * everything, run() walks the bytes and deals with comments and directives, and feed() hands other
 * characters to step(), which collects a name and then either opens a node or gathers a value.
 * complete_value() strips delimiters, expands references and expressions, and passes the text to
 * store(), which chooses the attribute's type. An #include runs the same loop on the included
 * bytes: tree, open nodes and defines are shared, while position and statement state are saved and
 * restored around it.
 */
#include "Core/da_CFGParser.h"

#include <cstdarg>
#include <cstring>

#include "Core/core_DateTime.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Core/core_Path.h"
#include "Core/core_StringUtil.h"
#include "Core/core_Timespan.h"
#include "Core/dbg_Log.h"
#include "Core/core_ExpressionEvaluator.h"

namespace {

const char* const CFGParserChannel = "DataParser::CFGParser";
// Buffers sized by these limits have at least one byte more, since put() may write its terminator
// at index cap.
constexpr size_t MaxExpanded = 1023;
constexpr size_t MaxRefName = 127;
constexpr size_t MaxExpression = 127;
constexpr size_t MaxDefineValue = 255;

bool is_blank(char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool is_word_char_slow(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '$' ||
         c == '(' || c == ')' || c == ',' || c == '-' || c == '.' || c == '_';
}
// Character classes of the reader, one bit each.
constexpr uint8_t CfgWord = 1;       // may stand in a plain value
// Parentheses are left out because value_char() counts them in _depth; a run that swallowed one
// would make a later $(eval ...) end at the wrong place.
constexpr uint8_t CfgPlainRun = 2;   // extends a plain value without changing its nesting
constexpr uint8_t CfgHeadRun = 4;    // only extends a statement's name (the long way appends every other one too)
constexpr uint8_t CfgQuotedRun = 8;  // only extends a quoted value
struct CfgCharClasses {
  uint8_t bits[256] = {};
  constexpr CfgCharClasses()
  {
    // Bytes from 0x80 up get the name and quoted bits but not the word bit: UTF-8 text may stand
    // in names and quoted values, not in plain ones.
    for (int i = 0; i < 256; ++i) {
      const char c = char(i);
      uint8_t b = 0;
      if (is_word_char_slow(c)) b |= CfgWord;
      if (is_word_char_slow(c) && c != '(' && c != ')') b |= CfgPlainRun;
      if (!(c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '=' || c == '{' || c == '}' ||
            c == '/' || c == '*' || c == ';' || c == '#'))
        b |= CfgHeadRun;
      if (!(c == '"' || c == '\n' || c == '\r' || c == '*')) b |= CfgQuotedRun;
      bits[i] = b;
    }
  }
};
constexpr CfgCharClasses cfg_classes{};
// The cast matters: where char is signed, a byte above 0x7F would otherwise be a negative index.
inline bool is_word_char(char c) { return (cfg_classes.bits[uint8_t(c)] & CfgWord) != 0; }
inline bool cfg_has(uint8_t c, uint8_t bit) { return (cfg_classes.bits[c] & bit) != 0; }
// Whether "$(" stands in the first len characters before any zero (most values have no '$' at all).
inline bool cfg_has_reference(const char* text, size_t len)
{
  // Looking at i + 1 stays within the text even for the last character, because complete_value()
  // leaves a zero at text[len].
  for (size_t i = 0; i < len && text[i]; ++i)
    if (text[i] == '$' && text[i + 1] == '(') return true;
  return false;
}
// A value's "\n" and "\"" as the characters they stand for, the rest as it is, at most cap characters
// (where StringUtil::unescape_quotes cuts); the length written.
size_t cfg_unescape(const char* p, char* out, size_t cap)
{
  char* o = out;
  char* const end = out + cap;
  for (; *p && o < end; ++p) {
    // Other backslashes are kept, so C:\temp stays as written, while a\nb becomes three
    // characters. A backslash at the very end sees the terminator as its neighbour and is copied.
    // out needs cap + 1 bytes.
    if (p[0] == '\\' && (p[1] == 'n' || p[1] == '"')) {
      *o++ = p[1] == 'n' ? '\n' : '"';
      ++p;
    } else {
      *o++ = *p;
    }
  }
  *o = 0;
  return size_t(o - out);
}
// The first letter of "true", "yes", "false" or "no" in either case.
inline bool cfg_may_be_word_bool(char c)
{
  // Setting bit 0x20 folds 'T' (0x54) to 't' (0x74). This is only a quick filter before the full
  // comparisons in store(), which decide.
  const char l = char(c | 0x20);
  return l == 't' || l == 'y' || l == 'f' || l == 'n';
}
bool is_cfg_digit(char c) { return c >= '0' && c <= '9'; }
using StringUtil::equal_nocase;

bool starts_with(const char* text, size_t len, const char* prefix)
{
  size_t n = std::strlen(prefix);
  return len >= n && std::memcmp(text, prefix, n) == 0;
}

// Appends to a bounded buffer; the rest is cut.
void put(char* out, size_t cap, size_t* used, const char* text, size_t n)
{
  // out must hold cap + 1 bytes. With cap 10 and 8 already used, a text of five characters adds
  // its first two; later calls then add nothing.
  if (*used >= cap) return;
  if (n > cap - *used) n = cap - *used;
  std::memcpy(out + *used, text, n);
  *used += n;
  out[*used] = 0;
}

// Colour components clamp at just past their ends, then are scaled and cut to bytes.
uint32_t pack_component(float v)
{
  if (v <= -0.001f) v = 0.0f;
  if (v >= 1.001f) v = 1.0f;
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  // A component read from two hex digits must give its byte back; the tiny bias keeps 64/255 * 255
  // from landing on 63.99999.
  return uint32_t(v * 255.0f + 0.0001f);
}

uint32_t pack_color(const Color& c)
{
  // Red takes the lowest byte and alpha the highest: opaque red gives 0xFF0000FF.
  return pack_component(c.r()) | pack_component(c.g()) << 8 | pack_component(c.b()) << 16 | pack_component(c.a()) << 24;
}

// Optional sign, then only digits (an empty text counts).
bool is_integer(const char* s)
{
  // A lone sign passes too, and integer_value() gives 0 for it as for the empty text. A plain
  // value whose references expand to nothing therefore becomes the number 0.
  if (*s == '-' || *s == '+') ++s;
  for (; *s; ++s)
    if (!is_cfg_digit(*s)) return false;
  return true;
}

float integer_value(const char* s)
{
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  // Summed in double and rounded to float once at the end; rounding to float after each digit
  // would let the error of long numbers grow.
  double v = 0;
  for (; *s; ++s) v = v * 10 + (*s - '0');
  // The test for zero makes "-0" a plain 0 without a sign.
  return float(neg && v != 0 ? -v : v);
}

// Optional sign, at least one digit, exactly one '.', nothing else.
bool is_decimal(const char* s)
{
  // "5." and ".5" pass; "." has no digit, "1.2.3" has two dots and "5" has none, so these fail.
  if (*s == '-' || *s == '+') ++s;
  int digits = 0, dots = 0;
  for (; *s; ++s) {
    if (is_cfg_digit(*s)) ++digits;
    else if (*s == '.') ++dots;
    else return false;
  }
  return digits > 0 && dots == 1;
}

// A number written with an exponent, as "-1e-7" or "2.5E3": optional sign, digits with at most one '.',
// 'e' or 'E', an optional sign, digits.
bool is_exponent_number(const char* s)
{
  if (*s == '-' || *s == '+') ++s;
  int digits = 0, dots = 0;
  for (; *s && *s != 'e' && *s != 'E'; ++s) {
    if (is_cfg_digit(*s)) ++digits;
    else if (*s == '.' && ++dots == 1) continue;
    else return false;
  }
  // "e5" has no digits in front and "15" has no exponent; the latter has already been taken by
  // is_integer() in store().
  if (digits == 0 || !*s) return false;
  ++s;
  if (*s == '-' || *s == '+') ++s;
  // "1e" and "1e-" lack the exponent's digits, so store() keeps them as text.
  if (!*s) return false;
  for (; *s; ++s)
    if (!is_cfg_digit(*s)) return false;
  return true;
}

bool evaluate_expression(const char* text, float* out)
{
  ExpressionEvaluator ev;
  return ev.evaluate(text, out);
}

} // namespace

// Records the message with the owning parser and logs it, but does not stop anything: the caller
// has to return false itself, and a few callers deliberately go on. The message is cut to the
// buffer. It is logged through "%s" so that percent signs in file names or values are not taken as
// a format.
void DataParser::CFGParser::error(const char* fmt, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  format_string_v(buf, sizeof buf, fmt, ap);
  va_end(ap);
  _owner.set_last_error(buf);
  Log::error(CFGParserChannel, "%s", buf);
}

void DataParser::CFGParser::warning(const char* fmt, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  format_string_v(buf, sizeof buf, fmt, ap);
  va_end(ap);
  Log::warning(CFGParserChannel, "%s", buf);
}

// The tree is emptied before the first byte is read, so a failed parse leaves whatever was built
// up to the error. A caller that must keep its old contents has to parse into another tree.
bool DataParser::CFGParser::parse(const uint8_t* data, uint32_t size, DataTree& tree, const char* file_name,
                                  const char* dir, da::IncludeSource* source, const char* source_path)
{
  tree.clear();
  tree.create_root();
  _tree = &tree;
  _node_stack.clear();
  _node_lines.clear();
  uint32_t root = uint32_t(tree.root());
  _node_stack.add(1, &root);
  uint32_t no_line = 0;
  _node_lines.add(1, &no_line);
  _defines.clear();
  _pool.release();
  _open_files.clear();
  _include_depth = 0;
  _source = source;
  _file.set(file_name ? file_name : "stream");
  _dir.set(dir ? dir : "");
  start_file();
  _refeed = false;
  // The outermost file counts as open as well, so a file that includes itself is caught at the
  // first #include.
  if (source_path) {
    const char* p = _pool.copy(source_path);
    if (p) _open_files.add(1, &p);
  }
  bool ok = run(data, size);
  _tree = nullptr;
  _source = nullptr;
  return ok;
}

// Resets only the position and the statement being read. Open nodes, defines and the list of open
// files are left alone, because run_include() calls this in the middle of a parse.
void DataParser::CFGParser::start_file()
{
  _line = 1;
  _column = 0;
  _state = 0;
  _head_len = 0;
  _value_len = 0;
  _depth = 0;
  _form = FormNone;
  _quoted = false;
  _skip_line = false;
}

// Consumes one file's bytes. The order of the tests matters: block comment, skipped line, fast
// runs, comment openers, directives, and only then the state machine. _column counts the
// characters already taken on the line, so messages raised here add 1, while those raised inside
// feed() do not.
bool DataParser::CFGParser::run(const uint8_t* data, uint32_t size)
{
  bool in_block = false, in_line = false;
  uint32_t block_line = 0, block_column = 0;
  // For an included file this counts the nodes the including file has open, so finish_input()
  // complains only about nodes opened here.
  uint32_t nodes_open = _node_stack.count();
  uint32_t i = 0;
  while (i < size) {
    char c = char(data[i++]);
    if (in_block) {
      ++_column;
      if (c == '\n') {
        ++_line;
        _column = 0;
      } else if (c == '*' && i < size && data[i] == '/') {
        ++i;
        ++_column;
        in_block = false;
      }
      continue;
    }
    // After an overlong value the remainder of the line is passed over whole, comment openers
    // included, so that its tail is not read as new statements.
    if (in_line || _skip_line) {
      if (c == '\n') {
        in_line = false;
        if (_skip_line) {
          _skip_line = false;
          ++_column;
          if (!feed('\n')) return false;
        }
        ++_line;
        _column = 0;
      } else {
        ++_column;
      }
      continue;
    }
    // Runs of characters that only extend a name or a value, or that are skipped between tokens, are
    // taken here in one go, exactly as feeding them one by one would; anything that may end a run,
    // start a comment or a directive, or count a line goes the long way below.
    {
      // c was already taken from the input, so the run starts one character back and looks at it
      // again.
      const uint32_t from = i - 1;
      uint32_t j = from;
      uint32_t line_start = 0; // just after the last line end taken here, 0 for none
      // A step here goes on to the next state only where the long way would take the same turn. The
      // states only ever go on to later ones, so they are tried in order.
      do {
        if (_state == 0) {
          // Between statements a line end only counts the line.
          for (; j < size; ++j) {
            const uint8_t d = data[j];
            if (d == '\n') {
              ++_line;
              line_start = j + 1;
            } else if (d != ' ' && d != '\t' && d != ';' && d != '\r') {
              break;
            }
          }
          // Stops at characters such as '}' or '#', which need the long way; the separators before
          // them have been taken.
          if (!(j < size && _head_len < MaxHead && cfg_has(data[j], CfgHeadRun))) break;
          _state = 1;
        }
        if (_state == 1) {
          // Found first, then copied: writes through the name buffer would make every length a reload.
          const uint32_t run = j;
          // The run ends where the name buffer is full, so the character that is too many reaches
          // step(), which reports it.
          const uint32_t stop = run + (MaxHead - _head_len) < size ? run + (MaxHead - _head_len) : size;
          while (j < stop && cfg_has(data[j], CfgHeadRun)) ++j;
          std::memcpy(_head + _head_len, data + run, j - run);
          _head_len += j - run;
          _head[_head_len] = 0;
          if (j < size && (data[j] == ' ' || data[j] == '\t')) {
            _state = 2;
            ++j;
          } else if (j < size && data[j] == '=') {
            _state = 3;
            _value_len = 0;
            _value[0] = 0;
            ++j;
          } else {
            break;
          }
          if (j >= size) break;
        }
        if (_state == 2) {
          while (j < size && (data[j] == ' ' || data[j] == '\t' || data[j] == ';')) ++j;
          // Only '=' is followed here. A '{' has to add a node and anything else is an error, both
          // of which step() handles.
          if (!(j < size && data[j] == '=')) break;
          _state = 3;
          _value_len = 0;
          _value[0] = 0;
          ++j;
          if (j >= size) break;
        }
        if (_state == 3) {
          while (j < size && (data[j] == ' ' || data[j] == '\t')) ++j;
          if (j >= size) break;
          const char d = char(data[j]);
          const bool quote = d == '"';
          // '[', '(' and an immediate terminator are left to value_char(), which alone sets up
          // those forms.
          if (!quote && !cfg_has(uint8_t(d), CfgPlainRun)) break;
          _state = 4;
          _value_len = 0;
          _value[0] = 0;
          _depth = 0;
          _form = quote ? FormQuoted : FormPlain;
          _quoted = quote;
          if (quote) {
            // The opening quote is kept in the value; complete_value() recognizes a quoted text by
            // it.
            _value[_value_len++] = d;
            _value[_value_len] = 0;
            ++j;
          }
          if (j >= size) break;
        }
        if (_state == 4) {
          const uint32_t run = j;
          if (_form == FormQuoted) {
            const uint32_t stop = run + (MaxValue - _value_len) < size ? run + (MaxValue - _value_len) : size;
            while (j < stop && cfg_has(data[j], CfgQuotedRun)) ++j;
          } else if (_form == FormPlain) {
            // A value that may still become "$(eval" is taken no further than its sixth character.
            const uint32_t room = _value_len < 6 ? 6 - _value_len : MaxValue - _value_len;
            const uint32_t stop = run + room < size ? run + room : size;
            while (j < stop && cfg_has(data[j], CfgPlainRun)) ++j;
          }
          if (j > run) {
            std::memcpy(_value + _value_len, data + run, j - run);
            _value_len += j - run;
            _value[_value_len] = 0;
            // The parenthesis itself went through value_char(), so _depth is already 1 when the
            // form changes here.
            if (_form == FormPlain && _value_len == 6 && std::memcmp(_value, "$(eval", 6) == 0) _form = FormEval;
          }
        }
      } while (false);
      // If nothing was taken, no state was changed either, and c goes on to the long way below.
      if (j > from) {
        // After a line end the column restarts: for "\n  ab" taken whole it is 4, the characters
        // since the line end.
        if (line_start) _column = j - line_start;
        else _column += j - from;
        i = j;
        continue;
      }
    }
    bool quoted = _state == 4 && _form == FormQuoted;
    if (c == '/' && i < size && !quoted && (data[i] == '*' || data[i] == '/')) {
      // A comment ends a plain word just as a blank would.
      if (_state == 4 && (_form == FormPlain || _form == FormMaybeBracket) && !complete_value()) return false;
      if (data[i] == '*') {
        in_block = true;
        block_line = _line;
        block_column = _column + 1;
      } else {
        in_line = true;
      }
      ++i;
      _column += 2;
      continue;
    }
    if (c == '*' && i < size && data[i] == '/') {
      error("%s(%u:%u): error: expected an expression\n", _file.c_str(), _line, _column + 1);
      return false;
    }
    // '#' opens a directive only between statements; within a value it is an ordinary character,
    // as in a colour.
    if (c == '#' && _state == 0) {
      uint32_t start = i - 1, end = start;
      while (end < size && data[end] != '\n') ++end;
      // A directive is a whole line: one the input ends in may have lost its end ("#define W 1" of
      // "#define W 10").
      if (end >= size) {
        error("%s(%u:%u): error: unexpected end of input inside a directive line\n", _file.c_str(), _line,
              _column + (end - start));
        return false;
      }
      // This limit also protects the name and value buffers in directive(), which are as large as
      // the longest line let through.
      if (end - start > MaxLine) {
        error("%s(%u:%u): error: directive longer than %u characters\n", _file.c_str(), _line, _column + 1, MaxLine);
        return false;
      }
      char line[MaxLine + 1];
      std::memcpy(line, data + start, end - start);
      line[end - start] = 0;
      uint32_t used = directive(line, end - start);
      if (used == 0) return false;
      // Only the part the directive used is skipped. For "#define W 10 // px" that is 12
      // characters, and the comment after it is read by this loop as usual.
      i = start + used;
      _column += used;
      continue;
    }
    ++_column;
    // A carriage return acts as a blank, but only '\n' counts a line below, so a CR LF pair moves
    // the line number by one.
    if (!feed(c == '\r' ? '\n' : c)) return false;
    if (c == '\n') {
      ++_line;
      _column = 0;
    }
  }
  if (in_block) {
    error("%s(%u:%u): error: unclosed multi-line comment\n", _file.c_str(), block_line, block_column);
    return false;
  }
  return finish_input(nodes_open);
}

bool DataParser::CFGParser::finish_input(uint32_t nodes_open)
{
  // Only a file that ends between statements with every node it opened closed is whole: a file cut
  // anywhere else is refused, since the part of it that is left ("a = 12" of "a = 1280", a block's first
  // half) would read as a different configuration.
  if (_state == 1 || _state == 2) {
    error("%s(%u:%u): error: unexpected end of input after '%s'\n", _file.c_str(), _line, _column, _head);
    return false;
  }
  if (_state == 3 || _state == 4) {
    error("%s(%u:%u): error: unexpected end of input inside a value\n", _file.c_str(), _line, _column);
    return false;
  }
  // _node_stack may be longer than at the start of this file only through a '{' without its '}';
  // the innermost such node is named.
  if (_node_stack.count() > nodes_open) {
    const DataNode* open = _tree->node_at(*_node_stack.last());
    error("%s(%u:%u): error: unexpected end of input: '%s' opened on line %u is not closed\n", _file.c_str(), _line,
          _column, open ? open->name() : "", *_node_lines.last());
    return false;
  }
  return true;
}

// Feeds one character until a step has consumed it. The '}' of "{a=1}" takes three steps: it ends
// the value in state 4, state 0 turns it into the start of a name, and state 1 closes the node.
bool DataParser::CFGParser::feed(char c)
{
  do {
    _refeed = false;
    if (!step(c)) return false;
  } while (_refeed);
  return true;
}

// The states are 0 between statements, 1 in a name, 2 after a name, 3 after '=' and 4 in a value.
// A step that changes state without using the character sets _refeed; one that returns false has
// reported an error or passes one on.
bool DataParser::CFGParser::step(char c)
{
  switch (_state) {
  case 0:
    if (is_blank(c) || c == ';') return true;
    _state = 1;
    _refeed = true;
    return true;
  case 1:
    if (is_blank(c)) {
      _state = 2;
      return true;
    }
    if (c == '=' || c == '{') {
      _state = 2;
      _refeed = true;
      return true;
    }
    if (c == '}') {
      _head_len = 0;
      _head[0] = 0;
      _state = 0;
      // The root at the bottom of the stack is never popped, so _node_stack.last() stays valid for
      // the whole parse.
      if (_node_stack.count() <= 1) {
        error("%s(%u:%u): error: '}' without an open node\n", _file.c_str(), _line, _column);
        return false;
      }
      _node_stack.remove(_node_stack.count() - 1);
      _node_lines.remove(_node_lines.count() - 1);
      return true;
    }
    if (_head_len >= MaxHead) {
      error("%s(%u:%u): error: name longer than %u characters\n", _file.c_str(), _line, _column, MaxHead);
      return false;
    }
    _head[_head_len++] = c;
    _head[_head_len] = 0;
    return true;
  case 2:
    if (is_blank(c) || c == ';') return true;
    if (c == '=') {
      _state = 3;
      _value_len = 0;
      _value[0] = 0;
      return true;
    }
    if (c == '{') {
      // The name buffer is reused for the next statement, so the node is made before _head is
      // emptied below.
      int32_t id = _tree->add_node(*_node_stack.last(), _head);
      if (id < 0) {
        error("internal error\n");
        return false;
      }
      uint32_t u = uint32_t(id);
      if (_node_stack.add(1, &u) == ArrayFailed || _node_lines.add(1, &_line) == ArrayFailed) {
        error("internal error\n");
        return false;
      }
      _head_len = 0;
      _head[0] = 0;
      _state = 0;
      return true;
    }
    error("%s(%u:%u): error: expected '{' or '=', got '%c' (0x%02X)\n", _file.c_str(), _line, _column, c,
          unsigned(uint8_t(c)));
    return false;
  case 3:
    if (is_blank(c)) return true;
    _state = 4;
    _value_len = 0;
    _value[0] = 0;
    _depth = 0;
    _form = FormNone;
    _quoted = false;
    _refeed = true;
    return true;
  case 4:
    return value_char(c);
  }
  return false;
}

// Adds one character, or closes the value once the buffer is full: what fits is stored as the
// attribute and the parse goes on at the next line. That leaves _state at 0, so callers must test
// for state 4 before they complete the value themselves.
bool DataParser::CFGParser::append_value(char c)
{
  if (_value_len >= MaxValue) {
    Log::error(CFGParserChannel, "max value length (%d) reached. Ignoring the rest of the line.\n", int(MaxValue + 1));
    _skip_line = true;
    return complete_value();
  }
  _value[_value_len++] = c;
  _value[_value_len] = 0;
  return true;
}

bool DataParser::CFGParser::value_char(char c)
{
  if (_form == FormNone) {
    if (c == '"') {
      _form = FormQuoted;
      _quoted = true;
      return append_value(c);
    }
    if (c == '[') {
      _form = FormMaybeBracket;
      return append_value(c);
    }
    _form = FormPlain;
    // "a = ;" does not come through the blank skipping of state 3, so the empty value is completed
    // here and becomes an empty string.
    if (is_blank(c) || c == ';' || c == '}') {
      // A terminator right after '=': the empty value.
      if (!complete_value()) return false;
      if (c == '}') _refeed = true;
      return true;
    }
    if (c == '(') ++_depth;
    if (c == ')') --_depth;
    return append_value(c);
  }
  switch (_form) {
  case FormQuoted: {
    // A quote after a backslash belongs to the text, except when the backslash is the first
    // character after the opening quote: there the buffer holds two characters, and "\" is read as
    // a single backslash.
    bool closes = c == '"' && !(_value[_value_len - 1] == '\\' && _value_len != 2);
    if (!append_value(c)) return false;
    // The state test keeps a value from being stored twice when append_value() ran out of room and
    // already completed it.
    if (closes && _state == 4) return complete_value();
    return true;
  }
  case FormMaybeBracket:
    if (c == '[') {
      _form = FormBracket;
      return append_value(c);
    }
    // A single '[' was no opening; the current character is judged again by the plain rules.
    _form = FormPlain;
    [[fallthrough]];
  case FormPlain:
    if (is_blank(c) || c == ';' || c == '}') {
      if (!complete_value()) return false;
      // The brace ends the value and also closes the node, so it is fed once more after the value
      // is stored.
      if (c == '}') _refeed = true;
      return true;
    }
    if (!is_word_char(c)) {
      error("%s(%u:%u): error: unexpected character ('%c')\n", _file.c_str(), _line, _column, c);
      return false;
    }
    if (c == '(') ++_depth;
    if (c == ')') --_depth;
    if (!append_value(c)) return false;
    // From here on blanks and operators are allowed, since an expression such as $(eval 1 + 2)
    // ends at its matching parenthesis and not at a blank.
    if (_value_len == 6 && std::memcmp(_value, "$(eval", 6) == 0) _form = FormEval;
    return true;
  case FormBracket:
    if (!append_value(c)) return false;
    if (_state == 4 && _value_len >= 4 && _value[_value_len - 1] == ']' && _value[_value_len - 2] == ']')
      return complete_value();
    return true;
  case FormEval:
    if (c == '(') ++_depth;
    if (c == ')') --_depth;
    if (!append_value(c)) return false;
    // For "$(eval (1+2)*3)" the depth goes 1, 2, 1, 0, and the value ends at the last parenthesis.
    if (_state == 4 && c == ')' && _depth <= 0) return complete_value();
    return true;
  default:
    return false;
  }
}

// Turns the collected name and value into an attribute of the innermost open node. The state is
// reset first, so the parser stands between statements whatever the outcome, and the flags the
// rest needs are copied beforehand.
bool DataParser::CFGParser::complete_value()
{
  bool was_empty = _value_len == 0;
  bool quoted = _quoted;
  _state = 0;
  _form = FormNone;
  _quoted = false;

  // 1. delimiters, cut off in place: the value is read afresh from its first character.
  char* text = _value;
  size_t len = _value_len;
  bool utf16 = false;
  // "ab" with its quotes has length 4 and leaves length 2. Two quotes alone are too short for this
  // branch and stay as they are; store() recognizes that pair as the empty string.
  if (len >= 3 && text[0] == '"' && text[len - 1] == '"') {
    text[len - 1] = 0;
    ++text;
    len -= 2;
  } else if (len >= 4 && text[0] == '[' && text[1] == '[' && text[len - 1] == ']' && text[len - 2] == ']') {
    text[len - 2] = 0;
    text += 2;
    len -= 4;
    utf16 = true;
  }

  // 2.-4. source text, references, expressions
  const char* source = cfg_has_reference(text, len) ? text : nullptr;
  char expanded[MaxExpanded + 1];
  char evaluated[MaxExpanded + 1];
  const char* final_text = text;
  // With W defined as 10, "$(eval $(W)*2)" is first expanded to "$(eval 10*2)" and then evaluated
  // to "20.000000", which store() reads as a number. References have to go first, as the evaluator
  // is given finished text.
  if (source) {
    expand_refs(text, expanded, MaxExpanded);
    evaluate(expanded, evaluated, MaxExpanded);
    final_text = evaluated;
  }

  // 5. name and type letter, also cut off in place; the name is empty again once the tree has it.
  const char* name = _head;
  char letter = 0;
  // "size:n" gives the name "size" and the letter 'n'. At least three characters are needed, so
  // ":n" remains a name.
  if (_head_len >= 3 && _head[_head_len - 2] == ':') {
    letter = _head[_head_len - 1];
    _head[_head_len - 2] = 0;
  }

  da::Attribute* a = _tree->add_attribute(*_node_stack.last(), name, source);
  _head_len = 0;
  _head[0] = 0;
  if (!a) {
    error("internal error\n");
    return false;
  }
  return store(a, letter, final_text, was_empty, utf16, quoted);
}

// Without a letter the type is guessed in a fixed order: empty, wide, quoted, boolean, number,
// colour, then plain text. Quoted comes before the guesses so that "12" or "yes" in quotes stays a
// string. With a letter the text must fit that type, and the quotes no longer matter.
bool DataParser::CFGParser::store(da::Attribute* a, char letter, const char* text, bool was_empty, bool utf16,
                                  bool quoted)
{
  // Read before any setter runs, because most of them clear it; it is put back at the end.
  const char* source = a->source_text();
  bool ok = true;
  if (!letter) {
    if (was_empty || std::strcmp(text, "\"\"") == 0) {
      a->set_string(_tree->alloc_string(""));
    } else if (utf16) {
      a->set_wstring(_tree->alloc_wstring_utf8(text));
    } else if (quoted) {
      char out[MaxExpanded + 2];
      const size_t n = cfg_unescape(text, out, sizeof out - 2);
      a->set_string(_tree->alloc_string(out, uint32_t(n)));
    } else if (cfg_may_be_word_bool(text[0]) && (equal_nocase(text, "true") || equal_nocase(text, "yes"))) {
      a->set_bool(true);
    } else if (cfg_may_be_word_bool(text[0]) && (equal_nocase(text, "false") || equal_nocase(text, "no"))) {
      a->set_bool(false);
    } else if (is_integer(text)) {
      a->set_number(integer_value(text));
    } else if (is_decimal(text) || is_exponent_number(text)) {
      a->set_number(float(StringUtil::parse_float(text)));
    } else {
      Color c;
      // A text that starts with '#' but is no colour falls through to a string.
      if (text[0] == '#' && StringUtil::parse_color(text, &c)) {
        a->set_color(pack_color(c));
      } else {
        char out[MaxExpanded + 2];
        const size_t n = cfg_unescape(text, out, sizeof out - 2);
        a->set_string(_tree->alloc_string(out, uint32_t(n)));
      }
    }
  } else {
    switch (letter) {
    case 'b':
      // "on" and "off" count as booleans only under the letter 'b'; without it they are stored as
      // strings.
      if (equal_nocase(text, "true") || equal_nocase(text, "yes") || equal_nocase(text, "on")) {
        a->set_bool(true);
      } else if (equal_nocase(text, "false") || equal_nocase(text, "no") || equal_nocase(text, "off")) {
        a->set_bool(false);
      } else {
        error("%s(%u): error: invalid boolean value specification (\"%s\")\n", _file.c_str(), _line, text);
        ok = false;
      }
      break;
    case 'c': {
      Color c(1.0f, 1.0f, 1.0f, 1.0f);
      StringUtil::parse_color(text, &c);
      a->set_color(pack_color(c));
      break;
    }
    case 'd': {
      DateTime d = DateTime::now();
      d.parse(text);
      a->set_date(d.value());
      break;
    }
    case 'f': {
      uint32_t bits = 0;
      // Reads up to eight hex digits and stops at the first other character: "0x3F800000" gives
      // the bits of 1.0f. Without the "0x" prefix the bits stay 0.
      if (text[0] == '0' && text[1] == 'x') {
        const char* p = text + 2;
        for (int k = 0; k < 8; ++k, ++p) {
          char h = *p;
          int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
          if (v < 0) break;
          bits = bits << 4 | uint32_t(v);
        }
      }
      a->set_binary_float(bits);
      break;
    }
    case 'n':
      a->set_number(float(StringUtil::parse_float(text)));
      break;
    case 's':
      if (std::strcmp(text, "\"\"") == 0) {
        a->set_string(_tree->alloc_string(""));
      } else {
        char out[MaxExpanded + 2];
        StringUtil::unescape_quotes(text, sizeof out, out);
        a->set_string(_tree->alloc_string(out));
      }
      break;
    case 't': {
      Timespan t;
      t.parse(text);
      a->set_timespan(t.value());
      break;
    }
    case 'w':
      a->set_wstring(_tree->alloc_wstring_utf8(text));
      break;
    default:
      error("%s(%u): error: invalid type specifier '%c'\n", _file.c_str(), _line, letter);
      ok = false;
      break;
    }
  }
  // The text as written stays with the value (the setters drop it), so a writer can put the
  // references back.
  a->set_source_text(source);
  return ok;
}

// Binary search for the first entry whose hash is not below h, which is where the entry is or
// where a new one belongs. The result may equal count(), so callers must test it before they
// index.
uint32_t DataParser::CFGParser::define_slot(uint32_t h) const
{
  uint32_t lo = 0, hi = _defines.count();
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (_defines[mid].hash < h) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

const char* DataParser::CFGParser::find_define(const char* name, size_t len) const
{
  // The table holds hashes and values, not names, so a lookup compares hashes only.
  uint32_t h = calc_hash(name, len);
  uint32_t lo = define_slot(h);
  return lo < _defines.count() && _defines[lo].hash == h ? _defines[lo].value : nullptr;
}

void DataParser::CFGParser::set_define(const char* name, const char* value)
{
  uint32_t h = calc_hash(name);
  // The value is copied into the pool because the caller's buffer is on its stack. If the copy
  // fails, the earlier state of the define is kept.
  const char* v = _pool.copy(value);
  if (!v) return;
  uint32_t lo = define_slot(h);
  if (lo < _defines.count() && _defines[lo].hash == h) {
    _defines[lo].value = v;
    return;
  }
  Define d{h, v};
  // Inserting at the slot found keeps the table sorted by hash, which define_slot() depends on.
  _defines.insert(lo, 1, &d);
}

// Replaces the references in a value. Define values were expanded when they were set, so the text
// put in is not scanned again. An unknown name is replaced by nothing, without a message.
void DataParser::CFGParser::expand_refs(const char* in, char* out, size_t cap) const
{
  size_t used = 0;
  out[0] = 0;
  for (const char* p = in; *p;) {
    if (p[0] == '$' && p[1] == '(') {
      if (std::strncmp(p, "$(eval", 6) == 0) {
        // Only the opening of an expression is copied, so the references inside it are still met
        // and replaced by this loop.
        put(out, cap, &used, p, 6);
        p += 6;
        continue;
      }
      const char* close = std::strchr(p + 2, ')');
      // Without a closing parenthesis the rest of the text is dropped.
      if (!close) break;
      size_t n = size_t(close - (p + 2));
      const char* v = n <= MaxRefName ? find_define(p + 2, n) : nullptr;
      if (v) {
        size_t vl = std::strlen(v);
        // A quoted define loses its quotes, so it can be set into the middle of a text. A define
        // of just two quotes keeps them, and store() then sees the empty string.
        if (vl > 2 && v[0] == '"' && v[vl - 1] == '"') put(out, cap, &used, v + 1, vl - 2);
        else put(out, cap, &used, v, vl);
      }
      p = close + 1;
      continue;
    }
    put(out, cap, &used, p, 1);
    ++p;
  }
}

// Replaces each $(eval ...) by its result printed with "%f" and copies the rest. An expression
// that is blank, too long or refused by the evaluator leaves nothing in its place.
void DataParser::CFGParser::evaluate(const char* in, char* out, size_t cap) const
{
  size_t used = 0;
  out[0] = 0;
  for (const char* p = in; *p;) {
    if (std::strncmp(p, "$(eval", 6) == 0) {
      int depth = 1;
      // The scan starts after "$(", which is why depth begins at 1.
      const char* q = p + 2;
      for (; *q && depth > 0; ++q) {
        if (*q == '(') ++depth;
        else if (*q == ')') --depth;
      }
      if (depth > 0) {
        // An expression that is never closed is copied as it stands.
        put(out, cap, &used, p, std::strlen(p));
        break;
      }
      const char* expr = p + 6;
      // q stands just past the closing parenthesis. For "$(eval 1+2)" q is at 11 and expr at 6, so
      // n is 4: the blank and "1+2".
      size_t n = size_t(q - 1 - expr);
      float v = 0;
      char buf[MaxExpression + 1];
      bool blank = true;
      for (size_t k = 0; k < n; ++k)
        if (!is_blank(expr[k])) blank = false;
      if (n > 0 && n <= MaxExpression && !blank) {
        std::memcpy(buf, expr, n);
        buf[n] = 0;
        if (evaluate_expression(buf, &v)) {
          char num[64];
          format_string(num, sizeof num, "%f", double(v));
          put(out, cap, &used, num, std::strlen(num));
        }
      }
      p = q;
      continue;
    }
    put(out, cap, &used, p, 1);
    ++p;
  }
}

// Expands a define's value when it is set. Unlike expand_refs() it finds the matching parenthesis
// and reports bad references. $(eval is left for evaluate(), but references inside it are
// replaced.
bool DataParser::CFGParser::expand_define(const char* text, size_t len, char* out, size_t cap, size_t* used, int nesting)
{
  size_t i = 0;
  while (i < len) {
    if (text[i] == '$' && i + 1 < len && text[i + 1] == '(' && !starts_with(text + i, len - i, "$(eval")) {
      int depth = 0;
      size_t j = i + 1;
      bool any_close = false;
      for (; j < len; ++j) {
        if (text[j] == '(') ++depth;
        else if (text[j] == ')') {
          any_close = true;
          if (--depth == 0) break;
        }
      }
      if (j >= len) {
        if (any_close)
          error("%s(%u:%u): error: incorrect define reference %s\n", _file.c_str(), _line, _column + 1, text + i);
        else
          error("%s(%u:%u): error: unclosed define reference %s\n", _file.c_str(), _line, _column + 1, text + i);
        return false;
      }
      // The name may itself be built of references; those resolve first.
      char name[MaxRefName + 1];
      size_t name_used = 0;
      name[0] = 0;
      // With B defined as 1, "$(A$(B))" first builds the name A1 and then looks that up. The
      // nesting limit bounds the recursion, as each level puts a name buffer on the stack.
      if (nesting > 8 || !expand_define(text + i + 2, j - i - 2, name, MaxRefName, &name_used, nesting + 1)) return false;
      const char* v = find_define(name, name_used);
      if (!v) {
        // An unknown name is reported, but adds nothing and does not end the expansion.
        error("%s(%u:%u): error: unknown identifier %s\n", _file.c_str(), _line, _column + 1, name);
      } else {
        put(out, cap, used, v, std::strlen(v));
      }
      i = j + 1;
      continue;
    }
    put(out, cap, used, text + i, 1);
    ++i;
  }
  return true;
}

bool DataParser::CFGParser::run_define(const char* name, const char* value)
{
  char expanded[MaxDefineValue + 1];
  size_t used = 0;
  expanded[0] = 0;
  // A bad reference is reported; the define keeps what was expanded so far.
  expand_define(value, std::strlen(value), expanded, MaxDefineValue, &used, 0);
  // The tree is given the first definition only, with its references as written; the parser's own
  // table takes the expanded value each time, so later references see the newest one.
  if (find_define(name, std::strlen(name))) {
    warning("%s(%u:%u): warning: %s redifinition\n", _file.c_str(), _line, _column + 1, name);
  } else {
    _tree->add_define(name, value);
  }
  set_define(name, expanded);
  return true;
}

// Handles one directive line and returns the number of characters used, with 0 for failure; no
// valid directive uses 0 characters. The line holds no '\n', but may end in a carriage return,
// which is_blank() treats as an end.
uint32_t DataParser::CFGParser::directive(const char* line, uint32_t len)
{
  auto skip_blanks = [&](uint32_t i) {
    while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
  };
  if (starts_with(line, len, "#define") && (len == 7 || is_blank(line[7]))) {
    uint32_t i = skip_blanks(7);
    uint32_t ns = i;
    while (i < len && !is_blank(line[i])) ++i;
    if (i == ns) {
      error("%s(%u:%u): error: #define without a name\n", _file.c_str(), _line, _column + 1);
      return 0;
    }
    char name[MaxLine + 1];
    std::memcpy(name, line + ns, i - ns);
    name[i - ns] = 0;
    i = skip_blanks(i);
    uint32_t vs = i;
    while (i < len && !is_blank(line[i])) ++i;
    char value[MaxLine + 1];
    std::memcpy(value, line + vs, i - vs);
    // The value ends at the first blank and may be empty: "#define DEBUG" defines an empty text.
    value[i - vs] = 0;
    if (!run_define(name, value)) return 0;
    return i;
  }
  if (starts_with(line, len, "#include")) {
    // No blank is required after the word, so the quote may follow directly.
    uint32_t i = skip_blanks(8);
    if (i >= len || (line[i] != '"' && line[i] != '<')) {
      error("%s(%u:%u): error: #include wants a file name in double quotes or '<' '>'\n", _file.c_str(), _line,
            _column + 1);
      return 0;
    }
    char close = line[i] == '"' ? '"' : '>';
    bool angle = close == '>';
    uint32_t ns = ++i;
    while (i < len && line[i] != close) ++i;
    if (i >= len) {
      error("%s(%u:%u): error: #include file name not closed by %c\n", _file.c_str(), _line, _column + 1, close);
      return 0;
    }
    char name[MaxLine + 1];
    std::memcpy(name, line + ns, i - ns);
    name[i - ns] = 0;
    if (!run_include(name, angle)) return 0;
    return i + 1;
  }
  uint32_t word = 0;
  while (word < len && word < 32 && !is_blank(line[word])) ++word;
  // At most 32 characters of the unknown word are shown.
  error("%s(%u:%u): error: unknown directive %.*s\n", _file.c_str(), _line, _column + 1, int(word), line);
  return 0;
}

// Finds the file, refuses cycles and deep nesting, then parses it in place: its statements go into
// the node that is open at the #include, and its defines stay valid afterwards. Each path tried is
// first passed through confine_path(), and path ends up holding the one that exists.
bool DataParser::CFGParser::run_include(const char* name, bool angle)
{
  char path[1024];
  bool found = false, outside = false;
  da::IncludeSource* src = _source;
  if (!src) {
    error("%s(%u:%u): error: can`t find include file %s\n", _file.c_str(), _line, _column + 1, name);
    return false;
  }
  // Angle brackets try the registered directories in order and the first match wins; if none has
  // the file, the search goes on as for a quoted name.
  if (angle) {
    for (uint32_t k = 0; k < DataParser::include_dir_count() && !found; ++k) {
      char joined[508];
      format_string(joined, sizeof joined + 1, "%s/%s", DataParser::include_dir(k), name);
      if (!da::confine_path(nullptr, joined, path, sizeof path)) {
        outside = true;
        continue;
      }
      found = src->exists(path);
    }
  }
  if (!found) {
    if (name[0] == '/' || StringUtil::is_absolute_path(name)) {
      // Data files may not reach outside the file system they were read from.
      error("%s(%u:%u): error: include file %s is outside the file system\n", _file.c_str(), _line, _column + 1, name);
      return false;
    }
    // The name is tried as written first and then beside the including file, so when both exist
    // the first is taken.
    if (da::confine_path(nullptr, name, path, sizeof path) && src->exists(path)) {
      found = true;
    } else if (da::confine_path(_dir.c_str(), name, path, sizeof path)) {
      found = src->exists(path);
    } else {
      outside = true;
    }
  }
  if (!found) {
    if (outside)
      error("%s(%u:%u): error: include file %s is outside the file system\n", _file.c_str(), _line, _column + 1, name);
    else
      error("%s(%u:%u): error: can`t find include file %s\n", _file.c_str(), _line, _column + 1, name);
    return false;
  }
  // The comparison uses the confined path and not the name as written, so a file reached under
  // another spelling is compared by where it was found. Only files still being read are listed;
  // including a file twice in a row is allowed.
  for (const char* open : _open_files)
    if (std::strcmp(open, path) == 0) {
      error("%s(%u:%u): error: recursive include of %s\n", _file.c_str(), _line, _column + 1, name);
      return false;
    }
  if (_include_depth >= DataParser::MaxIncludeDepth) {
    error("%s(%u:%u): error: includes nested deeper than %u at %s\n", _file.c_str(), _line, _column + 1,
          DataParser::MaxIncludeDepth, name);
    return false;
  }
  Array<uint8_t> bytes(&mem::tmp_mem());
  if (!src->read(path, &bytes)) {
    error("%s(%u:%u): error: can`t open include file %s\n", _file.c_str(), _line, _column + 1, name);
    return false;
  }
  const char* kept = _pool.copy(path);
  if (!kept || _open_files.add(1, &kept) == ArrayFailed) {
    error("internal error\n");
    return false;
  }

  // Nothing of the outer file's state has been changed up to here, so the early returns above need
  // no restoring. The value buffer is not saved because directives are only read between
  // statements.
  Saved saved;
  saved.file = _file;
  saved.dir = _dir;
  saved.line = _line;
  saved.column = _column;
  saved.state = _state;
  saved.head_len = _head_len;
  saved.value_len = _value_len;
  saved.depth = _depth;
  saved.form = _form;
  saved.quoted = _quoted;
  saved.skip_line = _skip_line;
  char head[MaxHead + 1];
  std::memcpy(head, _head, sizeof head);

  _file.set(path);
  char folder[sizeof path];
  da::folder_of(path, folder, sizeof folder);
  _dir.set(folder);
  start_file();
  ++_include_depth;
  // bytes must outlive this call, as run() reads from it directly; nested includes come back
  // through this method.
  bool ok = run(bytes.begin(), bytes.count());
  --_include_depth;

  // Restored before ok is looked at, so the message below names the including file and the line of
  // its #include.
  _file = saved.file;
  _dir = saved.dir;
  _line = saved.line;
  _column = saved.column;
  _state = saved.state;
  _head_len = saved.head_len;
  _value_len = saved.value_len;
  _depth = saved.depth;
  _form = saved.form;
  _quoted = saved.quoted;
  _skip_line = saved.skip_line;
  std::memcpy(_head, head, sizeof head);
  _open_files.remove(_open_files.count() - 1);
  if (!ok) {
    error("%s(%u:%u): error: can`t parse include file %s\n", _file.c_str(), _line, _column + 1, name);
    return false;
  }
  return true;
}
