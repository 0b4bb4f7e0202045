#pragma once
// A small set of named, typed values passed and copied by value (event parameters, prototype
// variables, part requests, spawn overrides). It owns no memory: copying a set copies its bytes.
// Lookups compare the 32-bit name hash; the stored name text serves messages only.
#include <cstdint>
#include <type_traits>

#include "Core/core_Array.h"
#include "Core/core_Vector.h"
#include "Engine/Game/g_Handle.h"

namespace game {

enum PropType : uint32_t {
  propFloat = 1,
  propInt = 2,
  propString = 3,
  propVector3f = 4,
  propHandle = 5,
  propUserData = 6,
};

struct Prop {
  static constexpr uint32_t NameCapacity = 15;
  static constexpr uint32_t TextCapacity = 33;

  uint32_t key;
  char name[NameCapacity + 1];
  uint32_t type;
  union {
    float f;
    int32_t i;
    Handle h;
    void* p;
    float v[3];
    struct {
      uint32_t hash; // of the whole text given, before it was cut
      char text[TextCapacity + 1];
    } s;
  } value;
};

class PropSet {
public:
  static constexpr uint32_t MaxProps = 15;

  PropSet() { clear(); }

  void clear() { _count = 0; }
  uint32_t count() const { return _count; }
  const Prop& prop(uint32_t i) const { return _props[i]; }
  bool has(uint32_t key) const { return find(key) != nullptr; }

  float get_float(uint32_t key) const;
  int32_t get_int(uint32_t key) const;
  Vector3 get_vector3f(uint32_t key) const;
  const char* get_string(uint32_t key) const;
  Handle get_handle(uint32_t key) const;
  void* get_user_data(uint32_t key) const;

  void set_float(uint32_t key, const char* name, float v);
  void set_int(uint32_t key, const char* name, int32_t v);
  void set_vector3f(uint32_t key, const char* name, float x, float y, float z);
  void set_handle(uint32_t key, const char* name, Handle v);
  void set_user_data(uint32_t key, const char* name, void* v);

  void set_float_by_name(const char* name, float v);
  void set_handle_by_name(const char* name, Handle v);
  void set_string_by_name(const char* name, const char* text);

  // Both arrays get one element per property, in set order; returns the count.
  uint32_t get_keys_and_types(Array<uint32_t>& keys, Array<uint32_t>& types) const;

private:
  const Prop* find(uint32_t key) const;
  // The record to write for the key (its type set), or null when the set is full (reported).
  Prop* slot_for(uint32_t key, const char* name, uint32_t type);

  Prop _props[MaxProps + 1];
  uint32_t _count;
};

static_assert(std::is_trivially_copyable_v<Prop>);
static_assert(std::is_trivially_copyable_v<PropSet>);

} // namespace game
