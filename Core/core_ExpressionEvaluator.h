#pragma once
// Short arithmetic and logical expressions given as text ("2 * (w + 1)", "defined DEBUG && level >= 2"),
// parsed by operator precedence into a small tree of items and evaluated in single precision.
//
// Operators, tightest first (binary ones associate to the left):
//   ^            power
//   - + !        unary negate, plus, logical not; "defined NAME", "!defined NAME"
//   * /          product, quotient
//   + -          sum, difference
//   < > <= >=    comparisons
//   == !=        equality within 1e-6
//   &&           both operands non-zero (beyond 1e-6)
//   ||           either operand non-zero
// Numbers: 12, 1.5, .5, 2., 1e5, 2.5E-3. Names: a letter, then letters, digits and '_'.
#include <cstddef>
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedHashTab.h"

class ExpressionEvaluator {
public:
  enum Error : uint32_t {
    ErrorNone = 0,
    ErrorMissingOperand = 1,    // "one of operands is missed"
    ErrorUnmatchedParenthesis = 2, // "unmatched parenthesis"
    ErrorUnknownSymbol = 3,     // "unknown symbol"
  };

  // Operator codes: the encoded text carries the two-character operators as these single bytes.
  enum Code : uint8_t {
    CodeConstant = 0,
    CodeEqual = 1,
    CodeNotEqual = 2,
    CodeAnd = 3,
    CodeOr = 4,
    CodeDefined = 6,
    CodeNotDefined = 7,
    CodeNot = 8,
    CodeLessEqual = 14, // above the white-space bytes 9-13
    CodeGreaterEqual = 15,
    CodeNegate = 16,
  };

  struct Item {
    float value = 0.0f;
    int32_t left = -1;
    int32_t right = -1;
    uint32_t position = 0;
    uint8_t kind = CodeConstant;
  };

  ExpressionEvaluator();
  ~ExpressionEvaluator();
  ExpressionEvaluator(const ExpressionEvaluator&) = delete;
  ExpressionEvaluator& operator=(const ExpressionEvaluator&) = delete;

  // A full table of 256 names drops the value.
  void set_variable(const char* name, float value);
  // Resets everything but the variables, parses and evaluates. On failure *result is left alone and
  // get_error tells why.
  bool evaluate(const char* text, float* result);
  bool evaluate(const char* text, double* result);

  // "message\ntext\nmarker\n" with '^' under the error position; false (and an empty text) when no
  // error is pending.
  bool get_error(char* buffer, size_t size) const;
  uint32_t error_code() const { return _error; }
  uint32_t error_position() const { return _error_pos; }

  static const char* error_message(uint32_t code);

private:
  void reset();
  bool fail(uint32_t code, uint32_t position);
  bool parse();
  bool reduce();
  bool reduce_while(int precedence);
  bool push_constant(float value, uint32_t position);
  bool lookup(const char* name, size_t length, float* value) const;
  bool compute(float* result);

  char* _text = nullptr;
  uint32_t _text_len = 0;
  uint32_t _error = ErrorNone;
  uint32_t _error_pos = 0;
  Array<Item> _operators;
  Array<int32_t> _operands;
  Array<Item> _items;
  FixedHashTab<float, 256> _variables;
};

// One-shot evaluation without variables, for readers that substitute expression values into text.
bool evaluate_expression(const char* text, double* result);
