#pragma once
// The engine's part classes: one getter per class returning its singleton, and the table the entity
// set-up registers them from, in registration order with their update priorities.
#include <cstdint>

namespace game {

class PartClass;

PartClass* debug_part_class();
PartClass* animation_part_class();
PartClass* static_scene_part_class();
PartClass* static_mesh_part_class();
PartClass* skeletal_mesh_part_class();
PartClass* keyframed_motion_part_class();
PartClass* simulated_motion_part_class();
PartClass* skeletal_tracker_part_class();
PartClass* spine_model_part_class();
PartClass* particle_system_part_class();
PartClass* billboard_part_class();
PartClass* segment_billboard_part_class();
PartClass* rigid_body_part_class();
PartClass* collider_part_class();
PartClass* breakable_mesh_part_class();
PartClass* projectile_part_class();
PartClass* fixed_constraint_part_class();
PartClass* xform_animation_part_class();
PartClass* sound3d_part_class();
PartClass* behaviour_part_class();

struct EnginePartClass {
  const char* type_name;
  int32_t priority_offset; // from the default update priority
  PartClass* (*get)();
};

constexpr uint32_t EnginePartClassCount = 20;

// The table the set-up walks; tests may change its getters (a null getter is skipped).
EnginePartClass* engine_part_classes();
// Puts the engine's own getters back.
void restore_engine_part_classes();

} // namespace game
