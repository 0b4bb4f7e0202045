/*
 * Stores one tagged value per attribute: a setter writes the shared union and the type tag
 * together, and a getter asserts the tag before it reads the union. Number and string setters
 * first pass the value through the constraint checks, which also build the refusal message piece
 * by piece in a bounded buffer. Two helpers at the end turn floats into integers without leaving
 * the target's range.
 */
#include "Core/da_Attribute.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"

namespace da {

namespace {
// The setters' callers never show the refusal text; one scratch buffer on the main thread serves them.
char g_refusal[256];

// Appends to a message of at most size - 1 characters; false once the text had to be cut.
bool append(char* msg, uint32_t size, uint32_t* used, const char* fmt, ...) TARNIS_PRINTF(4, 5);
bool append(char* msg, uint32_t size, uint32_t* used, const char* fmt, ...)
{
  // At least one character must still fit before the terminator; with size 1 nothing is written
  // and the caller stops its list.
  if (*used + 1 >= size) return false;
  char piece[256];
  va_list ap;
  va_start(ap, fmt);
  format_string_v(piece, sizeof piece, fmt, ap);
  va_end(ap);
  size_t n = std::strlen(piece);
  size_t room = size - 1 - *used;
  bool whole = n <= room;
  if (!whole) n = room;
  std::memcpy(msg + *used, piece, n);
  *used += uint32_t(n);
  msg[*used] = 0;
  return whole;
}
} // namespace

float Attribute::get_number() const
{
  TASSERT_MSG(_type == typeNumber || _type == typeBinaryFloat, "_type == typeNumber || _type == typeBinaryFloat");
  return _value.number;
}

bool Attribute::get_bool() const
{
  TASSERT_MSG(_type == typeBool, "_type == typeBool");
  return _value.boolean != 0;
}

const char* Attribute::get_string() const
{
  TASSERT_MSG(_type == typeString, "_type == typeString");
  // The tag is tested again after the assert, so that where execution goes on, the bits of a
  // number are not handed out as a pointer.
  return _type == typeString ? _value.text : "";
}

uint32_t Attribute::get_color() const
{
  TASSERT_MSG(_type == typeColor, "_type == typeColor");
  return _value.color;
}

const char16_t* Attribute::get_wstring() const
{
  TASSERT_MSG(_type == typeUTF16String, "_type == typeUTF16String");
  return _type == typeUTF16String ? _value.wtext : u"";
}

int64_t Attribute::get_int64() const
{
  TASSERT_MSG(_type == typeDate || _type == typeTimespan, "_type == typeDate || _type == typeTimespan");
  return _value.time;
}

bool Attribute::set_number(float v)
{
  // The check comes before the first store, so a refused value leaves kind, value and source text
  // as they were.
  if (_constraint && !check_range(_constraint, v, sizeof g_refusal, g_refusal)) return false;
  // The number fills only four of the union's eight bytes; clearing all of them first gives
  // raw_bits() a fixed result for equal values.
  _value.time = 0;
  _value.number = v;
  _type = typeNumber;
  _source = nullptr;
  return true;
}

bool Attribute::set_binary_float(uint32_t bits)
{
  float v;
  std::memcpy(&v, &bits, 4);
  if (_constraint && !check_range(_constraint, v, sizeof g_refusal, g_refusal)) return false;
  _value.time = 0;
  _value.bits = bits;
  _type = typeBinaryFloat;
  _source = nullptr;
  return true;
}

bool Attribute::set_bool(bool v)
{
  _value.time = 0;
  _value.boolean = v ? 1 : 0;
  _type = typeBool;
  _source = nullptr;
  return true;
}

bool Attribute::set_string(const char* pooled)
{
  // A null text is checked as the empty text, but stored as null.
  if (_constraint && !check_choice(_constraint, pooled ? pooled : "", sizeof g_refusal, g_refusal)) return false;
  _value.time = 0;
  _value.text = pooled;
  _type = typeString;
  _source = nullptr;
  return true;
}

bool Attribute::set_color(uint32_t packed)
{
  _value.time = 0;
  _value.color = packed;
  _type = typeColor;
  _source = nullptr;
  return true;
}

bool Attribute::set_wstring(const char16_t* pooled)
{
  _value.time = 0;
  _value.wtext = pooled;
  _type = typeUTF16String;
  return true;
}

bool Attribute::set_date(int64_t us)
{
  _value.time = us;
  _type = typeDate;
  _source = nullptr;
  return true;
}

bool Attribute::set_timespan(int64_t us)
{
  _value.time = us;
  _type = typeTimespan;
  _source = nullptr;
  return true;
}

void Attribute::set_raw(uint32_t type, uint64_t value_bits)
{
  std::memcpy(&_value, &value_bits, sizeof _value);
  _type = type;
}

uint64_t Attribute::raw_bits() const
{
  uint64_t v;
  std::memcpy(&v, &_value, sizeof v);
  return v;
}

bool Attribute::check_range(const Constraint* c, float value, uint32_t msg_size, char* msg)
{
  if (!c || c->_kind == Constraint::None) return true;
  if (c->_kind == Constraint::Range) {
    TASSERT_MSG(c->_count == 2, "_count == 2");
    if (c->_count < 2 || !c->_values) return false;
    float lo = c->_values[0].number, hi = c->_values[1].number;
    // NaN fails both comparisons and is refused; both ends of the range are accepted.
    if (value >= lo && value <= hi) return true;
    if (msg && msg_size) {
      msg[0] = 0;
      uint32_t used = 0;
      append(msg, msg_size, &used, "out of range %f - %f (%f)", double(lo), double(hi), double(value));
    }
    return false;
  }
  // A float matches a listed value when it is less than 0.000001 away, so 0.1 read from text still
  // finds a listed 0.1 after small rounding differences.
  if (c->_kind == Constraint::List) {
    for (uint32_t i = 0; i < c->_count && c->_values; ++i)
      if (std::fabs(value - c->_values[i].number) < 0.000001f) return true;
    if (msg && msg_size) {
      msg[0] = 0;
      uint32_t used = 0;
      if (append(msg, msg_size, &used, "out of range, must be one of:\n"))
        for (uint32_t i = 0; i < c->_count && c->_values; ++i)
          if (!append(msg, msg_size, &used, "%f\n", double(c->_values[i].number))) break;
    }
    return false;
  }
  // An unknown constraint kind refuses the value with an empty message.
  if (msg && msg_size) msg[0] = 0;
  return false;
}

bool Attribute::check_choice(const Constraint* c, const char* text, uint32_t msg_size, char* msg)
{
  // Only a list can accept a text, by exact, case-sensitive comparison; set_string() itself tests
  // for a missing constraint before it calls this.
  if (c && c->_kind == Constraint::List && text) {
    for (uint32_t i = 0; i < c->_count && c->_values; ++i)
      if (c->_values[i].text && std::strcmp(c->_values[i].text, text) == 0) return true;
  }
  if (msg && msg_size) {
    msg[0] = 0;
    uint32_t used = 0;
    if (append(msg, msg_size, &used, "out of range, must be one of:\n") && c && c->_kind == Constraint::List)
      for (uint32_t i = 0; i < c->_count && c->_values; ++i)
        if (!append(msg, msg_size, &used, "%s\n", c->_values[i].text ? c->_values[i].text : "")) break;
  }
  return false;
}

int32_t number_to_int32(float v)
{
  if (!(v == v)) return 0;
  // 2147483648.0f is exactly 2^31. INT32_MAX has no float of its own, so the test is made against
  // the next power of two.
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

uint32_t number_to_uint32(float v)
{
  // Written as a negation so that NaN gives 0 along with zero and the negative numbers.
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return UINT32_MAX;
  return uint32_t(v);
}

} // namespace da
