#include "shader-language/sl_Lexer.h"

#include "shader-language/sl_Messages.h"
#include "shader-language/sl_Strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sl {

// The position is the token code minus 256, so "float" is 256 and "float2" 257. The order has to
// match the token constants, and a list shorter than kKeywordCount would leave null entries for
// strcmp.
const char* const keyword_text[kKeywordCount] = {
  "float", "float2", "float3", "float4", "float2x2", "float3x3", "float4x4",
  "half", "half2", "half3", "half4", "half2x2", "half3x3", "half4x4",
  "bool", "bool2", "bool3", "bool4", "int", "int2", "int3", "int4", "uint", "uint2", "uint3", "uint4",
  "texture", "sampler", "sampler2D", "sampler3D", "samplerCUBE", "sampler2DShadow", "sampler2DMS",
  "if", "else", "for", "while", "break", "true", "false", "void", "struct",
  "vertex_in", "vertex_out", "fragment_in", "fragment_out", "cbuffer", "tbuffer", "register", "return",
  "continue", "discard", "const", "static", "inline", "uniform", "property", "in", "out", "inout",
  "sampler_state", "technique", "pass", "blending_preset", "blending", "write_mask",
};

namespace {

// Indexed by token - token_LessEqual, so the order has to follow the constants from
// token_LessEqual to token_BarBar.
const char* const operator_text[12] = {"<=", ">=", "==", "!=", "++", "--", "+=", "-=", "*=", "/=", "&&", "||"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// The test for zero is needed because strchr also finds the terminator of its string.
bool is_symbol(char c) { return c && strchr("!&()*+,-./:;<=>?[]^{|}~", c) != nullptr; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

// The text and the file name are kept as pointers, not copied, so both have to outlive their use
// here. A negative length counts as empty text.
Lexer::Lexer(const char* file_name, const char* text, int length)
  : _file_name(file_name), _cursor(text), _end(text + (length > 0 ? length : 0))
{
  next();
}

// Passes one run of blanks and at most one comment, counting lines on the way. True means that
// something was skipped, so next calls again until nothing is left to skip.
bool Lexer::skip_space_and_comments()
{
  bool skipped = false;
  while (_cursor < _end && is_space(*_cursor)) {
    if (*_cursor == '\n') ++_line;
    ++_cursor;
    skipped = true;
  }
  if (remaining() >= 2 && _cursor[0] == '/' && _cursor[1] == '/') {
    _cursor += 2;
    while (_cursor < _end && *_cursor != '\n') ++_cursor;
    if (_cursor < _end) {
      ++_line;
      ++_cursor;
    }
    return true;
  }
  if (remaining() >= 2 && _cursor[0] == '/' && _cursor[1] == '*') {
    _cursor += 2;
    while (_cursor < _end && !(remaining() >= 2 && _cursor[0] == '*' && _cursor[1] == '/')) {
      if (*_cursor == '\n') ++_line;
      ++_cursor;
    }
    // The loop stops either at the closing pair, which is stepped over, or at the end of the text
    // when the comment is never closed.
    _cursor = remaining() >= 2 ? _cursor + 2 : _end;
    return true;
  }
  return skipped;
}

bool Lexer::skip_pragma()
{
  if (!(remaining() > 7 && *_cursor == '#')) return false;
  const char* p = _cursor + 1;
  while (p < _end && is_space(*p) && *p != '\n') ++p;
  if (_end - p < 7 || memcmp(p, "pragma", 6) != 0 || !is_space(p[6])) return false;
  p += 6;
  while (p < _end && *p != '\n') ++p;
  if (p < _end) {
    ++_line;
    ++p;
  }
  _cursor = p;
  return true;
}

// False means that this is no #line and leaves the cursor alone, so skip_pragma can try the same
// spot. A malformed directive returns true after error, and next then stops on the error flag.
bool Lexer::scan_line_directive()
{
  if (!(remaining() >= 6 && memcmp(_cursor, "#line", 5) == 0 && is_space(_cursor[5]))) return false;
  const char* p = _cursor + 5;
  while (p < _end && is_space(*p) && *p != '\n') ++p;
  if (p >= _end || !is_digit(*p)) {
    error("syntax error: expected line number after #line");
    _cursor = _end;
    return true;
  }
  long number = 0;
  while (p < _end && is_digit(*p)) {
    // Further digits are ignored once the number reaches 100000000, so it stays at or below
    // 999999999 and fits an int.
    if (number < 100000000) number = number * 10 + (*p - '0');
    ++p;
  }
  if (p >= _end || !is_space(*p)) {
    error("syntax error: expected line number after #line");
    _cursor = _end;
    return true;
  }
  while (p < _end && is_space(*p) && *p != '\n') ++p;
  if (p >= _end || *p == '\n') {
    _cursor = p < _end ? p + 1 : p;
    _line = int(number);
    return true;
  }
  if (*p != '"') {
    error("syntax error: expected '\"' after line number near #line");
    _cursor = _end;
    return true;
  }
  ++p;
  const char* name = p;
  while (p < _end && *p != '"') {
    if (*p == '\n') {
      error("syntax error: expected '\"' before end of line near #line");
      _cursor = _end;
      return true;
    }
    ++p;
  }
  if (p >= _end) {
    error("syntax error: expected '\"' before end of file near #line");
    _cursor = _end;
    return true;
  }
  size_t length = size_t(p - name);
  if (length >= 255) {
    error("syntax error: file name too long near #line");
    _cursor = _end;
    return true;
  }
  ++p;
  while (p < _end && *p != '\n') {
    if (!is_space(*p)) {
      error("syntax error: unexpected input after file name near #line");
      _cursor = _end;
      return true;
    }
    ++p;
  }
  // Copied only after every check has passed, so the errors above still name the old file. The
  // name is limited to 254 characters, and the next #line with a name overwrites this buffer.
  memcpy(_line_file_name, name, length);
  _line_file_name[length] = 0;
  _file_name = _line_file_name;
  _cursor = p < _end ? p + 1 : p;
  _line = int(number);
  return true;
}

bool Lexer::scan_number()
{
  const char* p = _cursor;
  if (*p == '+' || *p == '-') return false;
  // A number has to end at a blank, a symbol or the end of the text. Otherwise scan_number fails
  // without moving the cursor, and "3abc" becomes a single identifier.
  auto separator_at = [&](const char* q) { return q >= _end || *q == 0 || is_space(*q) || is_symbol(*q); };
  if (remaining() > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* q = p + 2;
    uint32_t v = 0;
    while (q < _end && is_hex(*q)) {
      // The or with 32 turns a capital letter into a small one. For "0x1F", v goes 1, then 1 * 16
      // + 15 = 31; past eight digits only the low 32 bits remain.
      v = v * 16 + uint32_t(is_digit(*q) ? *q - '0' : (*q | 32) - 'a' + 10);
      ++q;
    }
    if (q > p + 2 && separator_at(q)) {
      _token = token_IntLiteral;
      _int_value = int(v);
      _cursor = q;
      return true;
    }
  }
  // Only the decimal forms count: the C conversions would also take "inf", "nan" and hexadecimal floats.
  const char* q = p;
  while (q < _end && is_digit(*q)) ++q;
  const char* int_end = q;
  int mantissa_digits = int(q - p);
  if (q < _end && *q == '.') {
    ++q;
    while (q < _end && is_digit(*q)) {
      ++q;
      ++mantissa_digits;
    }
  }
  // A point without digits on either side is left to be a symbol, while ".5" and "5." both count
  // as numbers.
  if (mantissa_digits == 0) return false;
  if (q < _end && (*q == 'e' || *q == 'E')) {
    const char* r = q + 1;
    if (r < _end && (*r == '+' || *r == '-')) ++r;
    // The exponent is taken only if it has a digit; otherwise q stays before the "e".
    if (r < _end && is_digit(*r)) {
      while (r < _end && is_digit(*r)) ++r;
      q = r;
    }
  }
  const char* float_end = q;
  char suffix = 0;
  if (q < _end && (*q == 'f' || *q == 'h')) {
    suffix = *q;
    ++q;
  }
  // The text need not end with a zero byte: convert a bounded copy.
  char buffer[512];
  // Being past int_end means that a point, an exponent or a suffix was read, so "1.5", "1e5" and
  // "1f" are floats and "2.0h" is a half. The copy stops at float_end to leave the suffix out.
  if (q - p > int_end - p && separator_at(q)) {
    size_t n = size_t(float_end - p);
    if (n >= sizeof(buffer)) n = sizeof(buffer) - 1;
    memcpy(buffer, p, n);
    buffer[n] = 0;
    _float_value = float(str_to_double(buffer, nullptr));
    _token = suffix == 'h' ? token_HalfLiteral : token_FloatLiteral;
    _cursor = q;
    return true;
  }
  // Also reached when the float form fails: "1.x" gives the int 1, and the point and "x" follow as
  // tokens of their own.
  if (int_end > p && separator_at(int_end)) {
    size_t n = size_t(int_end - p);
    if (n >= sizeof(buffer)) n = sizeof(buffer) - 1;
    memcpy(buffer, p, n);
    buffer[n] = 0;
    _int_value = str_to_int(buffer, nullptr);
    _token = token_IntLiteral;
    _cursor = int_end;
    return true;
  }
  return false;
}

void Lexer::scan_identifier()
{
  const char* p = _cursor;
  size_t n = 0;
  while (p < _end && *p && !is_space(*p) && !is_symbol(*p)) {
    // Longer names are cut to what the buffer holds; the rest of the name is still consumed.
    if (n < sizeof(_identifier) - 1) _identifier[n++] = *p;
    ++p;
  }
  _identifier[n] = 0;
  _cursor = p;
  // The comparison respects case, so "Float" stays an identifier.
  for (int i = 0; i < kKeywordCount; ++i) {
    if (strcmp(_identifier, keyword_text[i]) == 0) {
      _token = 256 + i;
      return;
    }
  }
  _token = token_Identifier;
}

void Lexer::next()
{
  for (;;) {
    if (_error) break;
    if (skip_space_and_comments()) continue;
    if (_cursor < _end && *_cursor == '#' && (scan_line_directive() || skip_pragma())) continue;
    break;
  }
  if (_error) {
    _token = token_EndOfStream;
    return;
  }
  // Taken after the skipping, so it is the line on which the token starts.
  _token_line = _line;
  // A zero byte ends the text too, and the cursor stays on it, so further calls give the end of
  // the stream again.
  if (_cursor >= _end || *_cursor == 0) {
    _token = token_EndOfStream;
    return;
  }
  // Pairs go before single symbols, or "<=" would come out as "<" and "=".
  if (remaining() >= 2) {
    static const struct { char a, b; int token; } pairs[] = {
      {'!', '=', token_NotEqual}, {'&', '&', token_AndAnd}, {'*', '=', token_TimesEqual},
      {'+', '=', token_PlusEqual}, {'+', '+', token_PlusPlus}, {'-', '=', token_MinusEqual},
      {'-', '-', token_MinusMinus}, {'/', '=', token_DivideEqual}, {'<', '=', token_LessEqual},
      {'=', '=', token_EqualEqual}, {'>', '=', token_GreaterEqual}, {'|', '|', token_BarBar},
    };
    for (const auto& pair : pairs) {
      if (_cursor[0] == pair.a && _cursor[1] == pair.b) {
        _token = pair.token;
        _cursor += 2;
        return;
      }
    }
  }
  // Numbers go before symbols because ".5" begins with a character that is also a symbol.
  if (scan_number()) return;
  if (is_symbol(*_cursor) || *_cursor == '"') {
    _token = (unsigned char)*_cursor;
    ++_cursor;
    return;
  }
  scan_identifier();
}

// To be called when the current token is the opening quote, which next has already stepped over.
// There are no escapes, and the contents come back as an identifier without a keyword lookup, so a
// quoted "float" is plain text.
void Lexer::scan_string()
{
  size_t n = 0;
  const char* p = _cursor;
  while (p < _end && *p && *p != '"') {
    if (n < sizeof(_identifier) - 1) _identifier[n++] = *p;
    ++p;
  }
  _identifier[n] = 0;
  _cursor = p < _end ? p + 1 : p;
  _token = token_Identifier;
}

// Names a kind of token, while get_token_name shows the value of the current one: an int literal 7
// is "int" here and "7" there.
void Lexer::token_name(int token, char buffer[256])
{
  if (token >= 0 && token < 256) {
    buffer[0] = char(token);
    buffer[1] = 0;
  } else if (token >= 256 && token < 256 + kKeywordCount) {
    snprintf(buffer, 256, "%s", keyword_text[token - 256]);
  } else if (token >= token_LessEqual && token <= token_BarBar) {
    snprintf(buffer, 256, "%s", operator_text[token - token_LessEqual]);
  } else if (token == token_FloatLiteral) {
    snprintf(buffer, 256, "float");
  } else if (token == token_HalfLiteral) {
    snprintf(buffer, 256, "half");
  } else if (token == token_IntLiteral) {
    snprintf(buffer, 256, "int");
  } else if (token == token_Identifier) {
    snprintf(buffer, 256, "identifier");
  } else if (token == token_EndOfStream) {
    snprintf(buffer, 256, "<eof>");
  } else {
    snprintf(buffer, 256, "unknown");
  }
}

void Lexer::get_token_name(char buffer[256]) const
{
  if (_token == token_FloatLiteral || _token == token_HalfLiteral)
    snprintf(buffer, 256, "%f", double(_float_value));
  else if (_token == token_IntLiteral)
    snprintf(buffer, 256, "%d", _int_value);
  else if (_token == token_Identifier || (_token >= 256 && _token < 256 + kKeywordCount))
    snprintf(buffer, 256, "%s", _token == token_Identifier ? _identifier : keyword_text[_token - 256]);
  else
    token_name(_token, buffer);
}

void Lexer::error(const char* format, ...)
{
  // Later calls are silent, so one mistake does not set off a chain of messages.
  if (_error) return;
  _error = true;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) buffer[0] = 0;
  message("%s(%d) : %s\n", _file_name ? _file_name : "", _line, buffer);
  // Ends the current token as well, so a caller that reports an error sees the end of the stream
  // at once, without calling next.
  _token = token_EndOfStream;
}

} // namespace sl
