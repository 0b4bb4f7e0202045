/*
 * Turns handles into readable text for logs and messages. Both formatters split the handle into
 * type, index and generation and take the type's name from the switch; for example 0x01300005
 * prints as "Entity-5 gen.3".
 */
#include "Engine/Game/g_Handle.h"

#include "Core/core_Format.h"

namespace game {

// Returns string literals, so callers may keep the pointer and need not free it. A type added to
// ObjectType prints as "<unknown>" until it gets a case here.
const char* object_type_name(uint32_t type)
{
  switch (type) {
  case otEntity: return "Entity";
  case otDebug: return "Debug";
  case otStaticScene: return "StaticScene";
  case otStaticMesh: return "StaticMesh";
  case otSkeletalMesh: return "SkeletalMesh";
  case otKeyframedMotion: return "KeyframedMotion";
  case otSimulatedMotion: return "SimulatedMotion";
  case otSkeletalTracker: return "SkeletalTracker";
  case otParticleSystem: return "ParticleSystem";
  case otBillboard: return "Billboard";
  case otSegmentBillboard: return "SegmentBillboard";
  case otSpineModel: return "SpineModel";
  case otRigidBody: return "RigidBody";
  case otCollider: return "Collider";
  case otProjectile: return "Projectile";
  case otBreakableMesh: return "BreakableMesh";
  case otXformAnimation: return "XformAnimation";
  case otAnimation: return "Animation";
  case otSound3D: return "Sound3D";
  case otBehaviour: return "Behaviour";
  case otBehaviourEvent: return "BehaviourEvent";
  default: return "<unknown>";
  }
}

char* handle_to_text(char* out, size_t size, Handle h)
{
  // With no buffer or no room nothing is written, not even a terminator.
  if (!out || !size) return out;
  format_string(out, size, "%s-%u gen.%u", object_type_name(handle_type(h)), handle_index(h), handle_generation(h));
  return out;
}

char* handle_text(char (&text)[32], Handle h)
{
  // A size of 31: at most 29 characters, however long the type name.
  format_string(text, 31, "%s-%u gen.%u", object_type_name(handle_type(h)), handle_index(h), handle_generation(h));
  return text;
}

} // namespace game
