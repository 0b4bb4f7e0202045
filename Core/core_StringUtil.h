#pragma once
// Small text routines for configuration readers and writers, the console and the log: tokenizers,
// locale-independent number and colour parsing, escaping. None of them allocate beyond the arrays
// they are handed, and none of them log.
#include <cstddef>
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Color.h"

// The text of the calling thread's last system error without trailing line ends; empty for none.
// Valid until the thread's next call.
const char* get_last_error_text();

namespace StringUtil {

// Copies at most size - 1 characters with 'A'..'Z' lowered; returns the output's terminator.
char* to_lower(char* output, const char* text, size_t size);

// Equal texts when 'A'..'Z' count as 'a'..'z' (file extensions, section heads).
bool equal_nocase(const char* a, const char* b);

// Copies the text into buf (cut to buf_size - 1) and splits it there at delimiters and blanks;
// blanks inside a token stay in it. At most `maximum` tokens.
void tokenize(const char* text, const char* delimiters, char* buf, size_t buf_size, uint32_t maximum,
              char** tokens, uint32_t* token_cnt);

// The same split done on the text itself; the array is cleared first. Returns the token count.
uint32_t split_in_place(char* text, const char* delimiters, Array<char*>* tokens);

// Splits a command line in place; quoted arguments keep their quotes when asked. False for an empty
// quoted argument or a missing closing quote.
bool split_args(char* text, Array<char*>* args, bool keep_quotes);

// "#RRGGBB" or "#RRGGBBAA"; anything else is refused and leaves the colour alone.
bool parse_color(const char* text, Color* out);

// The C library's strtod with '.' as the only decimal point whatever the locale: same value, same end.
// Exceptions kept from the engine's own reader: "nan" reads as a signed 0, and "nan(" reads nothing.
double parse_float(const char* text, const char** end = nullptr);

// Quote, line-feed escapes of the text configuration format (carriage returns are dropped).
void escape_quotes(const char* text, size_t size, char* output);
void unescape_quotes(const char* text, size_t size, char* output);
// XML character references; control bytes and bytes from 0x80 become '.'.
void escape_xml(const char* text, size_t size, char* output);
// The same for an attribute value: tab, line feed and carriage return become character references.
void escape_xml_attribute(const char* text, size_t size, char* output);

} // namespace StringUtil
