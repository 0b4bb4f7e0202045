/*
 * Holds up to 15 typed values in a flat array and finds them by scanning for the key. Setters go
 * through slot_for, which reuses the record of that key or appends one and stamps its type.
 * Getters go through find and a type check, so a missing key and a wrong type give the same
 * fallback value, but only the wrong type is reported. The by-name setters hash the name to get
 * the key.
 */
#include "Engine/Game/g_PropSet.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"

namespace game {

namespace {
// A wrong-type read is the caller's error: reported, then answered as if the key were absent.
const Prop* propset_typed(const Prop* prop, uint32_t type, const char* expression, int line)
{
  if (!prop) return nullptr;
  if (prop->type == type) return prop;
  if (assert_failed(expression, "", "g_PropSet", line, false)) TARNIS_BREAK();
  return nullptr;
}
} // namespace

// A macro so that the type's spelling and the line are taken in the getter: get_float reports
// "prop->type == propFloat" at its own line.
#define PROPSET_TYPED(key, T) propset_typed(find(key), T, "prop->type == " #T, __LINE__)

const Prop* PropSet::find(uint32_t key) const
{
  for (uint32_t i = 0; i < _count; ++i)
    if (_props[i].key == key) return &_props[i];
  return nullptr;
}

Prop* PropSet::slot_for(uint32_t key, const char* name, uint32_t type)
{
  Prop* prop = const_cast<Prop*>(find(key));
  if (!prop) {
    // Only a new key can be refused; overwriting an existing one still works when the set is full.
    if (_count >= MaxProps) {
      Log::error("game.PropSet", "cant add't more than %u props, ignoring \"%s\"\n", MaxProps, name ? name : "");
      return nullptr;
    }
    prop = &_props[_count++];
    // Also supplies the name's terminator: strncpy writes at most 15 of the 16 bytes and adds no
    // zero to a longer name.
    std::memset(static_cast<void*>(prop), 0, sizeof(Prop));
    prop->key = key;
    if (name) std::strncpy(prop->name, name, Prop::NameCapacity);
  }
  // Applies to a reused record too, so setting a key with another type converts it. The caller
  // must then write the matching union member; the name stays the one given first.
  prop->type = type;
  return prop;
}

float PropSet::get_float(uint32_t key) const
{
  const Prop* p = PROPSET_TYPED(key, propFloat);
  return p ? p->value.f : 0.0f;
}

int32_t PropSet::get_int(uint32_t key) const
{
  const Prop* p = PROPSET_TYPED(key, propInt);
  return p ? p->value.i : 0;
}

Vector3 PropSet::get_vector3f(uint32_t key) const
{
  const Prop* p = PROPSET_TYPED(key, propVector3f);
  return p ? Vector3(p->value.v[0], p->value.v[1], p->value.v[2]) : Vector3();
}

const char* PropSet::get_string(uint32_t key) const
{
  const Prop* p = PROPSET_TYPED(key, propString);
  // Points into this set, so the text lasts only until the value is overwritten or the set goes
  // away.
  return p ? p->value.s.text : nullptr;
}

Handle PropSet::get_handle(uint32_t key) const
{
  const Prop* p = PROPSET_TYPED(key, propHandle);
  return p ? p->value.h : 0;
}

void* PropSet::get_user_data(uint32_t key) const
{
  const Prop* p = PROPSET_TYPED(key, propUserData);
  return p ? p->value.p : nullptr;
}

void PropSet::set_float(uint32_t key, const char* name, float v)
{
  if (Prop* p = slot_for(key, name, propFloat)) p->value.f = v;
}

void PropSet::set_int(uint32_t key, const char* name, int32_t v)
{
  if (Prop* p = slot_for(key, name, propInt)) p->value.i = v;
}

void PropSet::set_vector3f(uint32_t key, const char* name, float x, float y, float z)
{
  if (Prop* p = slot_for(key, name, propVector3f)) {
    p->value.v[0] = x;
    p->value.v[1] = y;
    p->value.v[2] = z;
  }
}

void PropSet::set_handle(uint32_t key, const char* name, Handle v)
{
  if (Prop* p = slot_for(key, name, propHandle)) p->value.h = v;
}

void PropSet::set_user_data(uint32_t key, const char* name, void* v)
{
  if (Prop* p = slot_for(key, name, propUserData)) p->value.p = v;
}

void PropSet::set_float_by_name(const char* name, float v) { set_float(calc_hash(name ? name : ""), name, v); }

void PropSet::set_handle_by_name(const char* name, Handle v) { set_handle(calc_hash(name ? name : ""), name, v); }

void PropSet::set_string_by_name(const char* name, const char* text)
{
  Prop* p = slot_for(calc_hash(name ? name : ""), name, propString);
  if (!p) return;
  if (!text) text = "";
  p->value.s.hash = calc_hash(text);
  // For a text of 33 or more characters strncpy writes no terminator; the zero at index 33 comes
  // from this clear.
  std::memset(p->value.s.text, 0, sizeof p->value.s.text);
  std::strncpy(p->value.s.text, text, Prop::TextCapacity);
}

uint32_t PropSet::get_keys_and_types(Array<uint32_t>& keys, Array<uint32_t>& types) const
{
  keys.resize(_count);
  types.resize(_count);
  // The extra bounds keep the writes inside the arrays should a resize leave them shorter than
  // asked.
  for (uint32_t i = 0; i < _count && i < keys.count() && i < types.count(); ++i) {
    keys[i] = _props[i].key;
    types[i] = _props[i].type;
  }
  return _count;
}

} // namespace game
