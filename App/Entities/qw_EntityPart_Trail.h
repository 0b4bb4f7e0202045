#pragma once
// The trail part "qw.Trail": a plain node under its entity's node whose world position is recorded at a
// fixed interval into a bounded history, oldest first. It draws nothing and answers no query.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Vector.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "visual3d/v3_NullNode3D.h"

// "qw.EntityPart.Trail.Desc" (`qw_EntityPart_Trail`).
struct qw_EntityPart_Trail : game::PartBaseDesc {
  float duration = 2.0f;    // seconds the history covers
  int32_t sample_count = 16; // positions it holds
  DA_DESCRIBED(qw_EntityPart_Trail);
};

namespace qw {

struct TrailPart {
  const qw_EntityPart_Trail* _desc = nullptr;
  float _interval = 0.125f;
  NullNode3D node;
  // A history of up to the description's default count lives here, in the part's own entry, so that a
  // record writes next to the fields it reads instead of into a block of its own; a longer one takes
  // a block from the allocator.
  static constexpr uint32_t InlineSamples = 16;
  Vector3 _inline[InlineSamples];
  // A ring once full: `_oldest` is where it starts until samples() puts it back in order.
  Array<Vector3> _samples{_inline, InlineSamples};
  uint32_t _oldest = 0;
  float _countdown = 0.0f;
};

namespace EntityPart {

class Trail final : public game::PartClassImpl<Trail, TrailPart, qw_EntityPart_Trail, 0xD7> {
public:
  static constexpr const char* TypeName = "qw.Trail";
  static constexpr const char* Channel = "qw.Trail";

  Trail() : PartClassImpl(TypeName) {}
  static Trail* get_class();

  // A description that cannot make a history (no samples, or no positive finite duration) keeps the
  // defaults, with a warning.
  static void read_desc(const DataNode* node, qw_EntityPart_Trail& d);
  void construct(TrailPart& p, const qw_EntityPart_Trail& d, const game::PartContext& ctx);
  void teardown(TrailPart& p, game::Handle part, viz3::Scene* scene);
  void update(float dt) override;

  // The recorded positions, oldest first; null for a dead handle.
  static const Array<Vector3>* samples(game::Handle part);
  // Records when the countdown falls below zero: at most one position a call.
  static void advance(TrailPart& p, float dt);
};

} // namespace EntityPart
} // namespace qw
