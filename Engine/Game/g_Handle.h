#pragma once
// The 32-bit identifier of pooled game objects: pool index in bits 0-19, the entry's generation in bits
// 20-23, the object type in bits 24-31.
#include <cstddef>
#include <cstdint>

namespace game {

using Handle = uint32_t;

constexpr Handle InvalidHandle = 0xFFFFFFFFu;
constexpr uint32_t handleIndexMask = 0xFFFFFu;
constexpr uint32_t handleGenerationShift = 20;
constexpr uint32_t handleGenerationMask = 0xFu;
constexpr uint32_t handleTypeMask = 0xFF000000u;
constexpr uint32_t handleTypeShift = 24;

// Object types of the engine's pools.
enum ObjectType : uint32_t {
  otEntity = 0x01,
  otDebug = 0x02,
  otStaticScene = 0x14,
  otStaticMesh = 0x15,
  otSkeletalMesh = 0x16,
  otKeyframedMotion = 0x17,
  otSimulatedMotion = 0x18,
  otSkeletalTracker = 0x19,
  otParticleSystem = 0x1A,
  otBillboard = 0x1B,
  otSegmentBillboard = 0x1C,
  otSpineModel = 0x1D,
  otRigidBody = 0x1F,
  otCollider = 0x20,
  otProjectile = 0x21,
  otFixedConstraint = 0x23,
  otBreakableMesh = 0x25,
  otXformAnimation = 0x29,
  otAnimation = 0x2A,
  otSound3D = 0x33,
  otBehaviour = 0x3D,
  otBehaviourEvent = 0x3E,
};

constexpr Handle make_handle(uint32_t type, uint32_t generation, uint32_t index)
{
  return ((type & 0xFFu) << handleTypeShift) | ((generation & handleGenerationMask) << handleGenerationShift) |
         (index & handleIndexMask);
}
constexpr uint32_t handle_index(Handle h) { return h & handleIndexMask; }
constexpr uint32_t handle_generation(Handle h) { return (h >> handleGenerationShift) & handleGenerationMask; }
constexpr uint32_t handle_type(Handle h) { return (h & handleTypeMask) >> handleTypeShift; }

// The name a type prints under; "<unknown>" for types without one.
const char* object_type_name(uint32_t type);

// "%s-%u gen.%u" with the type name, index and generation, cut to the buffer; returns out.
char* handle_to_text(char* out, size_t size, Handle h);

// The handle text of entity messages: "%s-%u gen.%u" in 32 bytes, at most 29 characters (a longer
// text is cut). Returns text, so it can go straight into a message.
char* handle_text(char (&text)[32], Handle h);

// The same into a buffer returned by value, for messages.
struct HandleText {
  char text[48];
  explicit HandleText(Handle h) { handle_to_text(text, sizeof text, h); }
  const char* c_str() const { return text; }
};

} // namespace game
