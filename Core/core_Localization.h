#pragma once
// Translated texts of the user interface: locales (language with an optional region) filled from ".inf"
// string tables in the package archive, a current locale and the fallback of its language.
#include <cstddef>
#include <cstdint>

namespace Localization {

struct LocaleName {
  uint32_t hash;     // calc_hash of the full language code
  const char* code;  // the code as stored (at most 11 characters)
};

// Reads a string table into the locale of that language and region (null: none), creating the locale.
bool load_string_table(const char* language, const char* region, const char* path);
void set_locale(const char* language, const char* region);
// "??" before any selection.
LocaleName current_locale();
// The text of the current locale, else of the fallback; null when neither has it.
const char16_t* get(const char* identifier);

// Copies the text with every $NAME replaced by its text (or by NAME when it has none). The output holds
// `size` units; a longer result is cut and always terminated.
void expand_vars(const char16_t* text, char16_t* output, size_t size);
void expand_vars_utf8(const char* text, char16_t* output, size_t size);

// Forgets every locale and gives back their texts (at exit).
void shutdown();

} // namespace Localization
