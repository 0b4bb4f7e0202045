#pragma once
// A text split into at most 32 tokens held in a buffer of its own, so that a list written as one line
// ("a,b;c d") can be walked by index without allocating.
#include <cstdint>

class Tokenizer {
public:
  static constexpr uint32_t MaxTokens = 32;
  static constexpr uint32_t BufferSize = 892;

  // Splits a copy of the text (cut to the buffer) at the delimiters and blanks; a null text gives none.
  Tokenizer(const char* text, const char* delimiters);

  uint32_t count() const { return _count; }
  // Token i, or an empty text past the count.
  const char* token(uint32_t i) const { return i < _count ? _tokens[i] : ""; }

private:
  uint32_t _count = 0;
  char* _tokens[MaxTokens] = {};
  char _buffer[BufferSize];
};
