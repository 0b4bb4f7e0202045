#pragma once
// A piece of the world streamed in from packages ("WorldSegment"): the entity prototypes it carries are
// handed to the entity system, and its spawners (entity types placed with a transform and a few
// variables) are kept for the dump.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_NameTable.h"
#include "resources/rc_Resource.h"

namespace game {

struct Spawner {
  uint32_t type; // name index of the entity type
  uint32_t name;
  float pos[3];
  float rot[3]; // radians
  uint8_t unused[12];
  uint16_t var_count;
  uint16_t first_var;
};
static_assert(sizeof(Spawner) == 48);

struct SpawnerVar {
  static constexpr uint32_t NumberBit = 1u << 31;
  // With NumberBit: a number whose name index is the low 31 bits; without: a text variable.
  uint32_t key;
  uint32_t value; // the float's bits, or the text's name index
};
static_assert(sizeof(SpawnerVar) == 8);

class WorldSegment : public Resource {
public:
  static constexpr uint8_t Version = 5;

  explicit WorldSegment(const char* name);
  ~WorldSegment() override;

  bool load(io::InStream& s) override;
  bool unload() override { return true; }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  uint32_t handle_id() const { return _handle; }
  uint32_t uid() const { return _uid; }
  const Array<Spawner>& spawners() const { return _spawners; }
  const Array<SpawnerVar>& vars() const { return _vars; }
  // The text at a name index; "" outside the table.
  const char* text(uint32_t index) const;

  static const FixedName& class_name();
  // The class's pool, made and registered once; the game world's start-up and shutdown call these.
  static void register_class();
  static void unregister_class();
  static bool class_registered();

private:
  uint32_t _handle = 0;
  NameTable _names;
  uint32_t _uid = 0;
  Array<SpawnerVar> _vars;
  Array<Spawner> _spawners;
};

} // namespace game
