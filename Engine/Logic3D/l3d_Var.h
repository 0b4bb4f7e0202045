#pragma once
// A typed variable of a marker or trigger: int, float, bool (zero or not) or text. On disk the name and
// a text value are name-table indices (12 bytes); in memory they are texts.
#include <cstdint>

namespace l3d {

enum VarType : uint32_t { VarInt = 1, VarFloat = 2, VarBool = 3, VarString = 4 };

struct VarRecord {
  uint32_t name;
  uint32_t type;
  uint32_t value; // the int's or float's bits, the bool, or a text's index
};
static_assert(sizeof(VarRecord) == 12);

struct Var {
  const char* name = nullptr;
  uint32_t type = 0;
  union {
    int32_t i;
    float f;
    uint32_t b;
    const char* s;
  } value{};
};

// Prints a variable as the dumps do: "<indent>\"name\" = " then the typed value; another type prints
// nothing after the name. `value_indent` goes before the value.
void print_var(const Var& v, const char* indent, const char* value_indent);

} // namespace l3d
