#pragma once
// The parts that play generic animations: the animation part drives the numeric parameters other parts
// of its entity offer (a channel "<part id>.<parameter>" writes that part's values), the
// transform-animation part moves and turns its entity's node along six channels.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_Matrix.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "animation/ani_GenericAnimation.h"

class Node3D;

namespace game {

struct AnimationInitialState {
  bool play = false;
  DA_DESCRIBED(AnimationInitialState);
};

struct AnimationTarget {
  FixedName id;
  DA_DESCRIBED(AnimationTarget);
};

// "game.EntityPart.Animation.Desc" ("part_Animation"); the base members are read, not applied.
struct AnimationPartDesc : PartBaseDesc {
  static constexpr uint32_t MaxTargets = 16;
  FixedName rc_name;
  bool looped = false;
  AnimationInitialState initial_state;
  CArray<AnimationTarget, MaxTargets> target;
  DA_DESCRIBED(AnimationPartDesc);
};

struct AnimationPart {
  ani2::GenericAnimationPlayer _player;
  bool _playing = false;
};

struct XformAnimationInitialState {
  bool play = false;
  DA_DESCRIBED(XformAnimationInitialState);
};

// "game.EntityPart.XformAnimation.Desc" ("part_XformAnimation").
struct XformAnimationPartDesc : PartBaseDesc {
  FixedName rc_name;
  bool looped = false;
  XformAnimationInitialState initial_state;
  DA_DESCRIBED(XformAnimationPartDesc);
};

struct XformAnimationPart {
  ani2::GenericAnimationPlayer _player;
  Node3D* _node = nullptr;
  Matrix4 _base;
  bool _playing = false;
};

namespace EntityPart {

class Animation final : public PartClassImpl<Animation, AnimationPart, AnimationPartDesc, otAnimation> {
public:
  // Fewer than this many bindings over all targets; the composed channel names are cut to NameChars.
  static constexpr uint32_t MaxBindings = 32;
  static constexpr uint32_t NameChars = 26;

  Animation() : PartClassImpl("Animation") {}
  static Animation* get_class();

  void update(float dt) override;
  void dump(Handle part, uint32_t indent) override;
  void construct(AnimationPart& p, const AnimationPartDesc& d, const PartContext& ctx);
  void teardown(AnimationPart& p, Handle part, viz3::Scene* scene);
};

class XformAnimation final
    : public PartClassImpl<XformAnimation, XformAnimationPart, XformAnimationPartDesc, otXformAnimation> {
public:
  XformAnimation() : PartClassImpl("XformAnimation") {}
  static XformAnimation* get_class();

  void update(float dt) override;
  void on_entity_xform(Handle part, const Matrix4& xform) override;
  void dump(Handle part, uint32_t indent) override;
  void construct(XformAnimationPart& p, const XformAnimationPartDesc& d, const PartContext& ctx);
  void teardown(XformAnimationPart& p, Handle part, viz3::Scene* scene);

  // T = Ry(h) x Rx(p) x Rz(b) with the translation, from the six values (angles in degrees).
  static Matrix4 offset_of(const float* values);
};

} // namespace EntityPart
} // namespace game
