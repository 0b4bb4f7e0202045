/*
 * Fills the token table through StringUtil::tokenize; the tokens point into the object's own
 * buffer.
 */
#include "Core/core_Tokenizer.h"

#include "Core/core_StringUtil.h"

Tokenizer::Tokenizer(const char* text, const char* delimiters)
{
  _buffer[0] = 0;
  if (!text) return;
  StringUtil::tokenize(text, delimiters ? delimiters : "", _buffer, sizeof(_buffer), MaxTokens, _tokens, &_count);
  if (_count > MaxTokens) _count = MaxTokens;
}
