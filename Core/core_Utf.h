#pragma once
// Conversions between UTF-8 and UTF-16. Outputs are always terminated; limits count the terminator.
// Invalid input (stray or missing continuation bytes, overlong forms, encoded surrogates, values past
// U+10FFFF, unpaired surrogates) becomes U+FFFD rather than a character it does not stand for.
#include <cstdint>

inline constexpr char16_t ReplacementChar = 0xFFFD;

// Returns the UTF-16 units written; *out_bytes (optional) is 2 * units + 2. Characters past U+FFFF
// take a surrogate pair and are not split by the limit.
uint32_t utf8_to_utf16(const char* text, uint32_t limit, char16_t* out, uint32_t* out_bytes = nullptr);

// Returns the UTF-16 units consumed; *out_bytes (optional) excludes the terminator. A character
// whose bytes and the terminator do not fit ends the conversion.
uint32_t utf16_to_utf8(const char16_t* text, uint32_t limit, char* out, uint32_t* out_bytes = nullptr);

// Copies at most `limit` units (out holds limit + 1) without splitting a surrogate pair; returns the
// units copied; *out_bytes (optional) is 2 * units + 2.
uint32_t utf16_copy(const char16_t* text, uint32_t limit, char16_t* out, uint32_t* out_bytes = nullptr);

uint32_t utf16_length(const char16_t* text);
