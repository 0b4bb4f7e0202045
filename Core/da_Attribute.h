#pragma once
// One typed, named value of a data-tree node. Attributes are made only by their tree and live in its
// attribute pool; text values point into the tree's string pools.
#include <cstdint>

#include "Core/core_HString.h"

namespace da {

enum AttributeType : uint32_t {
  typeNone = 0,
  typeNumber = 1,
  typeBool = 2,
  typeString = 3,
  typeColor = 4,
  typeUTF16String = 5,
  typeDate = 6,
  typeTimespan = 7,
  typeBinaryFloat = 8,
};

// An optional limit on what an attribute accepts: a range (minimum, maximum) or a list of values.
// The list holds floats for number attributes and texts for string attributes.
union ConstraintValue {
  float number;
  const char* text;
};

struct Constraint {
  enum : uint32_t { None = 0, Range = 1, List = 2 };
  uint32_t _kind = None;
  uint32_t _count = 0;
  const ConstraintValue* _values = nullptr;
};

struct Attribute {
  HString _name;
  uint32_t _type = typeNone;
  union {
    float number;
    uint32_t bits;
    uint8_t boolean;
    const char* text;
    const char16_t* wtext;
    uint32_t color;
    int64_t time;
  } _value{};
  const Constraint* _constraint = nullptr;
  const char* _source = nullptr;

  const char* name() const { return _name.c_str(); }
  uint32_t hash() const { return _name.hash(); }
  uint32_t type() const { return _type; }
  const char* source_text() const { return _source; }
  void set_source_text(const char* pooled) { _source = pooled; }

  // Getters assert the kind; numbers accept binary floats too.
  float get_number() const;
  bool get_bool() const;
  const char* get_string() const;
  uint32_t get_color() const;
  const char16_t* get_wstring() const;
  int64_t get_int64() const;

  // Setters store the kind and value and clear the source text (the wide-string one keeps it). Texts
  // must already live in the owning tree's pools. A value the constraint refuses leaves the attribute
  // unchanged and returns false.
  bool set_number(float v);
  bool set_binary_float(uint32_t bits);
  bool set_bool(bool v);
  bool set_string(const char* pooled);
  bool set_color(uint32_t packed);
  bool set_wstring(const char16_t* pooled);
  bool set_date(int64_t us);
  bool set_timespan(int64_t us);
  // Copies kind and value as they are (no constraint check, source text untouched).
  void set_raw(uint32_t type, uint64_t value_bits);
  uint64_t raw_bits() const;

  // The constraint checks; a refused value writes its reason into the message buffer.
  static bool check_range(const Constraint* c, float value, uint32_t msg_size, char* msg);
  static bool check_choice(const Constraint* c, const char* text, uint32_t msg_size, char* msg);
};

// A number from a file or a setting as an integer: cut towards zero, held to the integer's range (NaN
// gives 0), where the plain conversion is undefined beyond the range.
int32_t number_to_int32(float v);
uint32_t number_to_uint32(float v);

} // namespace da
