/*
 * Keeps the table of engine part classes, each entry pairing a name and a number with a function
 * that fetches the class. The table exists twice: constant defaults, and a writable copy that
 * engine_part_classes hands out. Callers may change the copy in place, and
 * restore_engine_part_classes writes the defaults back over it. Both arrays share the same index
 * order, which the copying relies on.
 */
#include "Engine/Game/g_EngineParts.h"

#include "Engine/Game/g_EntityPart_Animation.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Game/g_EntityPart_BreakableMesh.h"
#include "Engine/Game/g_EntityPart_Collider.h"
#include "Engine/Game/g_EntityPart_Debug.h"
#include "Engine/Game/g_EntityPart_FixedConstraint.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"
#include "Engine/Game/g_EntityPart_Projectile.h"
#include "Engine/Game/g_EntityPart_RigidBody.h"
#include "Engine/Game/g_EntityPart_SimulatedMotion.h"
#include "Engine/Game/g_EntityPart_SkeletalTracker.h"
#include "Engine/Game/g_EntityPart_SpineModel.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "Engine/Game/g_PartClass.h"

namespace game {

// These wrappers give the table plain function addresses, which are compile-time constants. A
// part's get_class therefore runs when somebody calls through an entry, not while the table is
// being built.
PartClass* debug_part_class() { return EntityPart::Debug::get_class(); }
PartClass* animation_part_class() { return EntityPart::Animation::get_class(); }
PartClass* static_scene_part_class() { return EntityPart::StaticScene::get_class(); }
PartClass* static_mesh_part_class() { return EntityPart::StaticMesh::get_class(); }
PartClass* skeletal_mesh_part_class() { return EntityPart::SkeletalMesh::get_class(); }
PartClass* keyframed_motion_part_class() { return EntityPart::KeyframedMotion::get_class(); }
PartClass* simulated_motion_part_class() { return EntityPart::SimulatedMotion::get_class(); }
PartClass* skeletal_tracker_part_class() { return EntityPart::SkeletalTracker::get_class(); }
PartClass* spine_model_part_class() { return EntityPart::SpineModel::get_class(); }
PartClass* particle_system_part_class() { return EntityPart::ParticleSystem::get_class(); }
PartClass* billboard_part_class() { return EntityPart::Billboard::get_class(); }
PartClass* segment_billboard_part_class() { return EntityPart::SegmentBillboard::get_class(); }
PartClass* rigid_body_part_class() { return EntityPart::RigidBody::get_class(); }
PartClass* collider_part_class() { return EntityPart::Collider::get_class(); }
PartClass* breakable_mesh_part_class() { return EntityPart::BreakableMesh::get_class(); }
PartClass* projectile_part_class() { return EntityPart::Projectile::get_class(); }
PartClass* fixed_constraint_part_class() { return EntityPart::FixedConstraint::get_class(); }
PartClass* xform_animation_part_class() { return EntityPart::XformAnimation::get_class(); }
PartClass* sound3d_part_class() { return EntityPart::Sound3D::get_class(); }
PartClass* behaviour_part_class() { return EntityPart::Behaviour::get_class(); }

namespace {

// A row's position is its index in the writable copy as well. More rows than EnginePartClassCount
// fail to compile, but fewer compile quietly and leave empty entries at the end, so change the
// count together with the rows.
constexpr EnginePartClass EngineDefaults[EnginePartClassCount] = {
    {"Debug", 0, &debug_part_class},
    {"Animation", 0, &animation_part_class},
    {"StaticScene", 0, &static_scene_part_class},
    {"StaticMesh", 0, &static_mesh_part_class},
    {"SkeletalMesh", 0, &skeletal_mesh_part_class},
    {"KeyframedMotion", 0, &keyframed_motion_part_class},
    {"SimulatedMotion", 100, &simulated_motion_part_class},
    {"SkeletalTracker", 0, &skeletal_tracker_part_class},
    {"SpineModel", 0, &spine_model_part_class},
    {"ParticleSystem", 0, &particle_system_part_class},
    {"Billboard", 0, &billboard_part_class},
    {"SegmentBillboard", 0, &segment_billboard_part_class},
    {"RigidBody", 100, &rigid_body_part_class},
    {"Collider", 100, &collider_part_class},
    {"BreakableMesh", 0, &breakable_mesh_part_class},
    {"Projectile", 0, &projectile_part_class},
    {"FixedConstraint", 0, &fixed_constraint_part_class},
    {"XformAnimation", 0, &xform_animation_part_class},
    {"Sound3D", 0, &sound3d_part_class},
    {"Behaviour", -100, &behaviour_part_class},
};

// An array cannot be initialised from another array, hence the element-by-element list. A new row
// needs its element here too; if it is forgotten, the last entry stays empty until
// restore_engine_part_classes runs, because that loop goes by the count.
EnginePartClass g_engine_part_classes[EnginePartClassCount] = {
    EngineDefaults[0],  EngineDefaults[1],  EngineDefaults[2],  EngineDefaults[3],  EngineDefaults[4],
    EngineDefaults[5],  EngineDefaults[6],  EngineDefaults[7],  EngineDefaults[8],  EngineDefaults[9],
    EngineDefaults[10], EngineDefaults[11], EngineDefaults[12], EngineDefaults[13], EngineDefaults[14],
    EngineDefaults[15], EngineDefaults[16], EngineDefaults[17], EngineDefaults[18], EngineDefaults[19],
};

} // namespace

// Gives the address of the live table, not a copy: a change made through it is seen by every other
// user until the defaults are restored. The pointer carries no length, so keep indices below
// EnginePartClassCount.
EnginePartClass* engine_part_classes() { return g_engine_part_classes; }

void restore_engine_part_classes()
{
  // Assigns in place, so pointers obtained earlier from engine_part_classes stay valid and see the
  // defaults again. If the number of entry 6, SimulatedMotion, had been changed from 100 to 50, it
  // is 100 after this loop.
  for (uint32_t i = 0; i < EnginePartClassCount; ++i) g_engine_part_classes[i] = EngineDefaults[i];
}

} // namespace game
