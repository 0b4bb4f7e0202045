#pragma once
// Trigger volumes of a level tile ("TriggerSet2"): spheres or boxes with an action on entering and one
// on leaving, flags, an actor tag mask and up to eight variables. Loaded, kept and dumped.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_NameTable.h"
#include "Core/core_Vector.h"
#include "Engine/Logic3D/l3d_Var.h"
#include "resources/rc_Resource.h"

namespace l3d {

enum TriggerShape : uint32_t { TriggerSphere = 0, TriggerBox = 1 };

enum TriggerAction : uint32_t {
  ActionNone = 0,
  ActionGameEvent = 1,
  ActionGameVarInc = 2,
  ActionGameVarDec = 3,
  ActionGameVarSet = 4,
  ActionGameVarClear = 5,
  ActionActorEvent0 = 6,
  ActionActorSetTag = 7,
  ActionActorClearTag = 8,
  ActionScript = 9,
};

// A trigger as the package stores it: texts as name-table indices.
struct TriggerRecord {
  static constexpr uint32_t MaxVars = 8;
  uint32_t name;
  float position[3];
  float scale[3];
  float orientation[4];
  int32_t enter_param;
  uint32_t enter_text;
  int32_t leave_param;
  uint32_t leave_text;
  uint32_t shape;
  uint32_t enter_action;
  uint32_t leave_action;
  uint32_t flags;
  uint32_t actor_tags;
  uint32_t aux_text;
  uint32_t var_count;
  VarRecord vars[MaxVars];
};
static_assert(sizeof(TriggerRecord) == 184);

struct Trigger {
  static constexpr uint32_t FlagAutoReactivate = 1u << 0;
  static constexpr uint32_t FlagActivateOnSpawn = 1u << 1;

  // By index below var_count; past it, misuse with an empty value. Types are not checked.
  const char* var_name(uint32_t var_i) const;
  uint32_t var_type(uint32_t var_i) const;
  int32_t var_int(uint32_t var_i) const;
  float var_float(uint32_t var_i) const;
  bool var_bool(uint32_t var_i) const;
  const char* var_string(uint32_t var_i) const;

  const char* name;
  Vector3 position;
  Vector3 scale;
  float orientation[4];
  int32_t enter_param;
  const char* enter_text;
  int32_t leave_param;
  const char* leave_text;
  uint32_t shape;
  uint32_t enter_action;
  uint32_t leave_action;
  uint32_t flags;
  uint32_t actor_tags;
  const char* aux_text;
  uint32_t var_count;
  Var vars[TriggerRecord::MaxVars];

private:
  const Var* var(uint32_t var_i) const;
};

class TriggerSet : public Resource {
public:
  static constexpr uint8_t Version = 5;

  explicit TriggerSet(const char* name);
  ~TriggerSet() override;

  bool load(io::InStream& s) override;
  bool unload() override { return release(); }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }
  void dump(int detail) override;

  // Empties the set (names and triggers); a later stream-in fills it again.
  bool release();
  uint32_t trigger_count() const { return _triggers.count(); }
  const Trigger& trigger(uint32_t i) const { return _triggers[i]; }
  uint32_t name_count() const { return _names.count(); }
  uint32_t handle_id() const { return _handle; }

  static const char* shape_name(uint32_t shape);
  static const char* action_name(uint32_t action);
  static const FixedName& class_name();
  static void register_class();
  static void unregister_class();

private:
  uint32_t _handle = 0;
  NameTable _names;
  Array<Trigger> _triggers;
};

} // namespace l3d
