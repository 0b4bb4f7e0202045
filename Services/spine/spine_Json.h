#pragma once
// The JSON the skeleton reader needs: a value tree parsed from text of a given length, never reading
// past it, nesting at most 64 deep.
#include <cstddef>
#include <string>
#include <vector>

namespace sk2d {

struct JsonMember;

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;                        // Array
  std::vector<JsonMember> members; // Object, in the text's order

  const JsonValue* get(const char* key) const;
  // The member's number, or `def` when it is absent; false when present but not a number.
  bool number_or(const char* key, float def, float* out) const;
  bool string_or(const char* key, const char* def, std::string* out) const;
};

struct JsonMember {
  std::string first;
  JsonValue second;
};

// False, with the reason and its offset in *error, for text that is not one JSON value.
bool parse_json(const char* text, size_t length, JsonValue* out, std::string* error);

} // namespace sk2d
