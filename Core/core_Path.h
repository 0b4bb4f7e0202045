#pragma once
// Paths in the one form every file system, the resource cache and the configuration readers expect:
// blanks and quotes around them removed, one separator kind, no doubled separators, "." and ".."
// resolved where they can be, no separator at either end.
#include <cstddef>

#include "Core/core_Array.h"
#include "Core/core_FixedWString.h"

namespace StringUtil {

// Rewrites the buffer in place with the separator '/' or '\\'. `capacity` is the buffer's size in
// characters; 0 means the text's own length plus its terminator (the only case where "C:dir" cannot
// gain its separator is a buffer without room for it).
void normalize_path(char* path, char delim, size_t capacity = 0);
void normalize_path_w(char16_t* path, char16_t delim, size_t capacity = 0);

// Splits at the last separator from the second character on; either output may be null. An output
// that cannot be grown is left unchanged.
void split_path(const char* path, Array<char>* dir, Array<char>* name);
void split_path_w(const char16_t* path, FixedWString<4096>* dir, FixedWString<4096>* name);
// Splits at the last '.'; the extension is without it.
void split_ext(const char* name, Array<char>* base, Array<char>* ext);

// Letters compare without case and '/' equals '\\'; one trailing separator is ignored.
bool path_equal(const char* a, const char* b);

// A leading '/', a drive ("C:"), "\\?\C:", or one of the device prefixes.
bool is_absolute_path(const char* path);
bool is_absolute_path_w(const char16_t* path);

// '*' matches any run of characters (backtracking as needed); everything else matches itself,
// case-sensitive.
bool wildcard_match(const char* pattern, const char* text);

} // namespace StringUtil
