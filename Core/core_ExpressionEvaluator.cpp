/*
 * Evaluates one line of text in stages: evaluate copies it, encode shrinks each operator to one
 * byte, parse builds a tree, and compute fills in the values. Operators wait on _operators until
 * reduce moves them into _items, while _operands holds indices into _items for the subtrees still
 * to be combined. Variables must be set before evaluate, because names are resolved during
 * parsing; they survive later evaluations. A failure leaves a code and a position in the encoded
 * text, which get_error prints until the next evaluate clears them.
 */
#include "Core/core_ExpressionEvaluator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

namespace {

constexpr float Tolerance = 0.000001f;
constexpr uint8_t CodeOpen = '(';
// Sits between '^' (10) and '*' (8), so "-2^2" is -(2^2) = -4 while "-2*3" negates the 2 first.
constexpr int UnaryPrecedence = 9;

bool is_expr_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_expr_digit(char c) { return c >= '0' && c <= '9'; }
bool is_expr_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_expr_name_char(char c) { return is_expr_alpha(c) || is_expr_digit(c) || c == '_'; }

// Geometric growth: long generated expressions must not reallocate on every eighth item.
template <class T>
bool append(Array<T>& a, const T& v)
{
  return a.add(1, &v, a.count() * 2 + 8) != ArrayFailed;
}

bool is_unary(uint8_t kind)
{
  return kind == ExpressionEvaluator::CodeNegate || kind == ExpressionEvaluator::CodeNot;
}

// Returns -1 for anything that is not a binary operator, and parse uses that as its test. Unary
// minus has its own code, so '-' here is always the subtraction.
int binary_precedence(uint8_t kind)
{
  switch (kind) {
  case '^': return 10;
  case '*':
  case '/': return 8;
  case '+':
  case '-': return 7;
  case '<':
  case '>':
  case ExpressionEvaluator::CodeLessEqual:
  case ExpressionEvaluator::CodeGreaterEqual: return 6;
  case ExpressionEvaluator::CodeEqual:
  case ExpressionEvaluator::CodeNotEqual: return 5;
  case ExpressionEvaluator::CodeAnd: return 4;
  case ExpressionEvaluator::CodeOr: return 3;
  default: return -1;
  }
}

int precedence(uint8_t kind) { return is_unary(kind) ? UnaryPrecedence : binary_precedence(kind); }

// Ignores case in s, so word must be lower case. A name character after the match rejects it,
// which keeps "defined_x" an ordinary name. The terminator of s fails the comparison, so a short
// text is not read past its end.
bool starts_with_word(const char* s, const char* word, size_t n)
{
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return !is_expr_name_char(s[n]);
}

// Two-character operators and the defined tests become single codes so that the parser sees one byte
// per operator; error positions refer to this encoded text.
uint32_t encode(char* t)
{
  uint32_t r = 0, w = 0;
  while (t[r] && t[r] != '\n' && t[r] != '\r') {
    char c = t[r], n = t[r + 1];
    // Without this check the tail of a name such as "undefined" would be taken for the test.
    bool word_start = r == 0 || !is_expr_name_char(t[r - 1]);
    char code = 0;
    if (c == '=' && n == '=') code = ExpressionEvaluator::CodeEqual;
    else if (c == '!' && n == '=') code = ExpressionEvaluator::CodeNotEqual;
    else if (c == '&' && n == '&') code = ExpressionEvaluator::CodeAnd;
    else if (c == '|' && n == '|') code = ExpressionEvaluator::CodeOr;
    else if (c == '<' && n == '=') code = ExpressionEvaluator::CodeLessEqual;
    else if (c == '>' && n == '=') code = ExpressionEvaluator::CodeGreaterEqual;
    if (code) {
      t[w++] = code;
      r += 2;
      continue;
    }
    // Must come before the plain copy below, or '!' would be stored on its own. "! defined" with a
    // blank still works, as a logical not applied to the test.
    if (c == '!' && starts_with_word(t + r + 1, "defined", 7)) {
      t[w++] = char(ExpressionEvaluator::CodeNotDefined);
      r += 8;
      continue;
    }
    if (word_start && starts_with_word(t + r, "defined", 7)) {
      t[w++] = char(ExpressionEvaluator::CodeDefined);
      r += 7;
      continue;
    }
    t[w++] = c;
    ++r;
  }
  t[w] = 0;
  return w;
}

// The standard decimal form: digits with an optional fraction (or a fraction alone) and exponent.
size_t scan_number(const char* s)
{
  size_t i = 0, digits = 0;
  while (is_expr_digit(s[i])) ++i, ++digits;
  if (s[i] == '.') {
    ++i;
    while (is_expr_digit(s[i])) ++i, ++digits;
  }
  if (!digits) return 0;
  // The exponent counts only when a digit follows, so "2e" scans as "2" and the 'e' is left for
  // parse to reject.
  if (s[i] == 'e' || s[i] == 'E') {
    size_t j = i + 1;
    if (s[j] == '+' || s[j] == '-') ++j;
    if (is_expr_digit(s[j])) {
      while (is_expr_digit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}

float truth(bool b) { return b ? 1.0f : 0.0f; }

} // namespace

ExpressionEvaluator::ExpressionEvaluator() = default;

ExpressionEvaluator::~ExpressionEvaluator()
{
  if (_text) mem::tmp_mem().free(_text);
}

const char* ExpressionEvaluator::error_message(uint32_t code)
{
  switch (code) {
  case ErrorMissingOperand: return "one of operands is missed";
  case ErrorUnmatchedParenthesis: return "unmatched parenthesis";
  case ErrorUnknownSymbol: return "unknown symbol";
  default: return "";
  }
}

void ExpressionEvaluator::set_variable(const char* name, float value)
{
  uint32_t key = calc_hash(name);
  TASSERT(key != 0);
  if (key == 0) return;
  _variables.insert(key, value);
}

// Takes a length because the name lies inside the text with no terminator of its own. *value is
// untouched when the name is unknown.
bool ExpressionEvaluator::lookup(const char* name, size_t length, float* value) const
{
  const auto* e = _variables.find(calc_hash(name, length));
  if (!e) return false;
  *value = e->value;
  return true;
}

void ExpressionEvaluator::reset()
{
  if (_text) mem::tmp_mem().free(_text);
  _text = nullptr;
  _text_len = 0;
  _error = ErrorNone;
  _error_pos = 0;
  _operators.clear();
  _operands.clear();
  _items.clear();
}

// Always returns false, so callers can record an error and leave in one statement.
bool ExpressionEvaluator::fail(uint32_t code, uint32_t position)
{
  _error = code;
  _error_pos = position;
  return false;
}

// The index is taken before the append, as that is where the new item will land. Records no error
// itself; the callers do so when it returns false.
bool ExpressionEvaluator::push_constant(float value, uint32_t position)
{
  Item it;
  it.value = value;
  it.position = position;
  int32_t idx = int32_t(_items.count());
  return append(_items, it) && append(_operands, idx);
}

// Pops the top operator and makes it a node over its operands.
bool ExpressionEvaluator::reduce()
{
  Item op = *_operators.last();
  _operators.remove(_operators.count() - 1);
  uint32_t need = is_unary(op.kind) ? 1 : 2;
  if (_operands.count() < need) return fail(ErrorMissingOperand, op.position);
  // The right operand was pushed last, so it comes off first; swapping the two pops would turn "8
  // - 3" into 3 - 8.
  op.right = *_operands.last();
  _operands.remove(_operands.count() - 1);
  if (need == 2) {
    op.left = *_operands.last();
    _operands.remove(_operands.count() - 1);
  }
  int32_t idx = int32_t(_items.count());
  return (append(_items, op) && append(_operands, idx)) || fail(ErrorMissingOperand, op.position);
}

// Reduces every pending operator that binds at least as tightly as a left-associative operator of the
// given precedence; unary operators on the stack wait for a '^' (it binds tighter than they do).
bool ExpressionEvaluator::reduce_while(int prec)
{
  while (_operators.count()) {
    uint8_t top = _operators.last()->kind;
    // Stopping only below prec makes equal operators group to the left: in "8-3-2" the second '-'
    // first reduces 8-3, giving 3. Likewise "2^3^2" is 8^2 = 64. An open parenthesis shields
    // whatever lies beneath it.
    if (top == CodeOpen || precedence(top) < prec) break;
    if (!reduce()) return false;
  }
  return true;
}

bool ExpressionEvaluator::parse()
{
  const char* t = _text;
  uint32_t i = 0;
  // Tells prefix from binary use of the same character: '-' negates while an operand is expected
  // and subtracts after one, so "a - -b" parses.
  bool expect_operand = true;
  while (t[i]) {
    char c = t[i];
    if (is_expr_blank(c)) {
      ++i;
      continue;
    }
    uint8_t k = uint8_t(c);
    if (expect_operand) {
      if (size_t n = scan_number(t + i)) {
        char buf[64];
        // The copy must fit with its terminator, so a number of 64 characters or more is refused.
        if (n >= sizeof buf) return fail(ErrorUnknownSymbol, i);
        std::memcpy(buf, t + i, n);
        buf[n] = 0;
        if (!push_constant(float(StringUtil::parse_float(buf)), i)) return fail(ErrorMissingOperand, i);
        i += uint32_t(n);
        expect_operand = false;
      } else if (is_expr_alpha(c)) {
        uint32_t start = i;
        while (is_expr_name_char(t[i])) ++i;
        float v = 0.0f;
        // Every name is looked up here, before any value is computed, so && and || do not shield
        // an unknown name: "defined X && X > 2" fails when X is not set.
        if (!lookup(t + start, i - start, &v)) return fail(ErrorUnknownSymbol, start);
        if (!push_constant(v, start)) return fail(ErrorMissingOperand, start);
        expect_operand = false;
      } else if (k == CodeDefined || k == CodeNotDefined) {
        // The test takes a bare name or a name in parentheses, never a general operand.
        uint32_t at = i++;
        while (is_expr_blank(t[i])) ++i;
        uint32_t open = i;
        bool paren = t[i] == '(';
        if (paren) {
          ++i;
          while (is_expr_blank(t[i])) ++i;
        }
        if (!is_expr_alpha(t[i])) return fail(ErrorMissingOperand, at);
        uint32_t start = i;
        while (is_expr_name_char(t[i])) ++i;
        float ignored;
        bool known = lookup(t + start, i - start, &ignored);
        if (paren) {
          while (is_expr_blank(t[i])) ++i;
          if (t[i] != ')') return fail(ErrorUnmatchedParenthesis, open);
          ++i;
        }
        // The test becomes a constant at once and never reaches compute as an operator. For an
        // unknown name CodeDefined gives 0 and CodeNotDefined gives 1.
        if (!push_constant(truth(known == (k == CodeDefined)), at)) return fail(ErrorMissingOperand, at);
        expect_operand = false;
      } else if (c == '(' || c == '-' || c == '!') {
        // Prefix operators are pushed without reducing anything, since they have no left operand.
        // That lets "2^-1" work: the negate lies above '^' and is reduced first, giving 0.5.
        Item op;
        op.kind = c == '(' ? CodeOpen : c == '-' ? uint8_t(CodeNegate) : uint8_t(CodeNot);
        op.position = i++;
        if (!append(_operators, op)) return fail(ErrorMissingOperand, op.position);
      } else if (c == '+') {
        // Unary plus changes nothing, so it leaves no item.
        ++i;
      } else if (c == ')') {
        if (!_operators.count()) return fail(ErrorUnmatchedParenthesis, i);
        const Item& top = *_operators.last();
        // "()" is reported at the ')', but "(1+)" at the '+' that lacks its right side.
        return fail(ErrorMissingOperand, top.kind == CodeOpen ? i : top.position);
      } else if (binary_precedence(k) >= 0) {
        return fail(ErrorMissingOperand, i);
      } else {
        return fail(ErrorUnknownSymbol, i);
      }
      continue;
    }
    if (c == ')') {
      // Precedence 0 is below every operator, so this reduces all the way back to the matching
      // '('. An empty stack afterwards means there was none.
      if (!reduce_while(0)) return false;
      if (!_operators.count()) return fail(ErrorUnmatchedParenthesis, i);
      _operators.remove(_operators.count() - 1);
      ++i;
    } else if (int prec = binary_precedence(k); prec >= 0) {
      if (!reduce_while(prec)) return false;
      Item op;
      op.kind = k;
      op.position = i++;
      if (!append(_operators, op)) return fail(ErrorMissingOperand, op.position);
      expect_operand = true;
    } else {
      // An operand where an operator belongs, or a character with no meaning here.
      return fail(ErrorUnknownSymbol, i);
    }
  }
  if (expect_operand) {
    // Nothing is pending only when the text is empty, blank or just plus signs; the position is
    // then the end of the text.
    if (!_operators.count()) return fail(ErrorMissingOperand, i);
    const Item& top = *_operators.last();
    if (top.kind == CodeOpen) return fail(ErrorUnmatchedParenthesis, top.position);
    return fail(ErrorMissingOperand, top.position);
  }
  while (_operators.count()) {
    // An open parenthesis left here was never closed; the innermost one is reported.
    if (_operators.last()->kind == CodeOpen) return fail(ErrorUnmatchedParenthesis, _operators.last()->position);
    if (!reduce()) return false;
  }
  if (_operands.count() != 1) return fail(ErrorMissingOperand, i);
  return true;
}

// Children always precede their parents in the item list, so one pass in order evaluates the tree
// without recursion, however deep it is.
bool ExpressionEvaluator::compute(float* result)
{
  uint32_t n = _items.count();
  // Each operator's result overwrites its own value field, where its parent reads it later in the
  // same pass.
  for (uint32_t i = 0; i < n; ++i) {
    Item& it = _items[i];
    if (it.kind == CodeConstant) continue;
    if (it.right < 0 || uint32_t(it.right) >= i || (!is_unary(it.kind) && (it.left < 0 || uint32_t(it.left) >= i)))
      return fail(ErrorMissingOperand, it.position);
    float r = _items[uint32_t(it.right)].value;
    float l = is_unary(it.kind) ? 0.0f : _items[uint32_t(it.left)].value;
    float v = 0.0f;
    switch (it.kind) {
    case CodeNegate: v = -r; break;
    case CodeNot: v = truth(std::fabs(r) <= Tolerance); break;
    case '^': v = std::pow(l, r); break;
    case '*': v = l * r; break;
    case '/': v = l / r; break;
    case '+': v = l + r; break;
    case '-': v = l - r; break;
    // Strict comparisons need a gap of at least the tolerance, so they agree with ==: 1 and
    // 1.0000005 are equal and neither is less.
    case '<': v = truth(l < r && std::fabs(l - r) >= Tolerance); break;
    case '>': v = truth(l > r && std::fabs(l - r) >= Tolerance); break;
    case CodeLessEqual: v = truth(l < r || std::fabs(l - r) < Tolerance); break;
    case CodeGreaterEqual: v = truth(l > r || std::fabs(l - r) < Tolerance); break;
    case CodeEqual: v = truth(std::fabs(l - r) < Tolerance); break;
    // Written as a negated test so that a NaN operand counts as not equal.
    case CodeNotEqual: v = truth(!(std::fabs(l - r) < Tolerance)); break;
    case CodeAnd: v = truth(std::fabs(l) > Tolerance && std::fabs(r) > Tolerance); break;
    case CodeOr: v = truth(std::fabs(l) > Tolerance || std::fabs(r) > Tolerance); break;
    default: return fail(ErrorMissingOperand, it.position);
    }
    it.value = v;
  }
  *result = _items[uint32_t(*_operands.last())].value;
  return true;
}

bool ExpressionEvaluator::evaluate(const char* text, float* result)
{
  TASSERT(result);
  size_t len = text ? std::strlen(text) : 0;
  TASSERT(len > 0);
  // Runs before the argument checks so that an error from an earlier call cannot outlive this one.
  reset();
  if (!result || !text || len >= 0x7FFFFFFF) return fail(ErrorMissingOperand, 0);
  _text = static_cast<char*>(mem::tmp_mem().alloc(len + 1));
  if (!_text) return fail(ErrorMissingOperand, 0);
  // encode rewrites the text, so it works on a private copy, terminator included.
  std::memcpy(_text, text, len + 1);
  _text_len = encode(_text);
  float value = 0.0f;
  if (!parse() || !compute(&value)) return false;
  *result = value;
  return true;
}

bool ExpressionEvaluator::evaluate(const char* text, double* result)
{
  TASSERT(result);
  float v = 0.0f;
  if (!evaluate(text, &v)) return false;
  // The value was computed as a float, so widening adds no precision: "0.1" arrives as about
  // 0.1000000015.
  if (result) *result = v;
  return result != nullptr;
}

bool ExpressionEvaluator::get_error(char* buffer, size_t size) const
{
  // The buffer always ends up terminated, so a caller may print it whatever the answer.
  if (buffer && size) buffer[0] = 0;
  if (_error == ErrorNone) return false;
  if (!buffer || !size) return true;
  const char* text = _text ? _text : "";
  int n = std::snprintf(buffer, size, "%s\n%s\n", error_message(_error), text);
  // snprintf returns the length it wanted, which may exceed size; the marker writes are then
  // skipped and the last byte is set to the terminator.
  size_t at = n < 0 ? 0 : size_t(n);
  // The marker line: blanks under the text, '^' under the error.
  for (uint32_t i = 0; i < _text_len && at + 1 < size; ++i) buffer[at++] = i == _error_pos ? '^' : ' ';
  // An error at the end of the text, such as a missing operand, lies past the last column and gets
  // its marker here.
  if (_error_pos >= _text_len && at + 1 < size) buffer[at++] = '^';
  if (at + 1 < size) buffer[at++] = '\n';
  if (at < size) buffer[at] = 0;
  else buffer[size - 1] = 0;
  return true;
}

bool evaluate_expression(const char* text, double* result)
{
  if (!text || !*text || !result) return false;
  ExpressionEvaluator e;
  return e.evaluate(text, result);
}
