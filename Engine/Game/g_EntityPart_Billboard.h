#pragma once
// The entity parts that show camera-facing images: a billboard (a rectangle on the entity, or on a bone
// or socket of one of its skeletal meshes) and a segment billboard (a band along the entity's z axis, or
// stretched between two sockets of a skeletal mesh of the entity). Both offer an animation part the two
// parameters "scale" and "color".
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_Color.h"
#include "Core/core_FixedName.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "animation/ani_GenericAnimation.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_SegmentBillboard.h"

namespace game {

// One animatable parameter a part offers an animation part.
using AnimParamBinding = ani2::ParamBinding;

// --- the billboard's Desc ---

struct BillboardProp { // "prop"
  FixedName uid;
  da::String64 value; // up to four numbers, split at blanks and commas
  DA_DESCRIBED(BillboardProp);
};
struct BillboardMaterial { // "material"
  static constexpr uint32_t MaxProps = 4;
  FixedName material_uid;
  FixedName preset_uid;
  CArray<BillboardProp, MaxProps> prop;
  DA_DESCRIBED(BillboardMaterial);
};
struct BillboardSize { // "size"
  float width = 1.0f, height = 1.0f;
  DA_DESCRIBED(BillboardSize);
};
struct BillboardPivot { // "pivot"
  float y = 0.0f;
  DA_DESCRIBED(BillboardPivot);
};
struct BillboardAnimation { // "animation"
  bool play_once = false;
  float frame_rate = 0.0f;
  DA_DESCRIBED(BillboardAnimation);
};

// "game.EntityPart.Billboard.Desc" ("part_Billboard").
struct BillboardPartDesc : PartBaseDesc {
  FixedName image; // a texture, or "atlas.image"
  da::EnumValue blending;
  uint32_t color = 0xFFFFFFFFu; // red in the lowest byte
  int32_t priority = 0;
  float offset = 0.0f;
  BillboardMaterial material;
  BillboardSize size;
  BillboardPivot pivot;
  BillboardAnimation animation;
  DA_DESCRIBED(BillboardPartDesc);
};

// --- the segment billboard's Desc: its own "size" and "animation" ---

struct SegmentBillboardSize { // "size"
  float width = 0.5f, length = 1.0f;
  DA_DESCRIBED(SegmentBillboardSize);
};
struct SegmentBillboardAnimation { // "animation"
  float frame_rate = 0.0f;
  DA_DESCRIBED(SegmentBillboardAnimation);
};

// "game.EntityPart.SegmentBillboard.Desc" ("part_SegmentBillboard"). attach.locator names the band's two
// end sockets ("a, b", "a;b" or "a b") of the skeletal mesh attach.target names; local_xform is unused.
struct SegmentBillboardPartDesc : PartBaseDesc {
  FixedName image;
  da::EnumValue blending;
  uint32_t color = 0xFFFFFFFFu;
  int32_t priority = 0;
  SegmentBillboardSize size;
  SegmentBillboardAnimation animation;
  DA_DESCRIBED(SegmentBillboardPartDesc);
};

struct BillboardPart {
  viz3::Billboard visual;
  const BillboardPartDesc* desc = nullptr;
  const float* anim_data = nullptr; // scale, red, green, blue, alpha
};

struct SegmentBillboardPart {
  static constexpr uint8_t FlagBound = 1u << 0; // the ends follow two sockets

  viz3::SegmentBillboard visual;
  const SegmentBillboardPartDesc* desc = nullptr;
  const float* anim_data = nullptr;
  uint8_t flags = 0;
  Handle mesh_part = InvalidHandle;
  // The mesh part's answer, kept while its class holds the part live (the answer does not change).
  viz3::SkeletalMesh* mesh = nullptr;
  const PartClass* mesh_class = nullptr;
  int32_t locators[2] = {-1, -1};

  bool bound() const { return (flags & FlagBound) != 0; }
};

// The answers both billboard parts give an animation part.
namespace billboard_params {
constexpr uint32_t BindingCount = 2;
constexpr uint32_t DataCount = 5; // scale, then the colour
// "scale" (value 0, one float, 1.0) and "color" (values 1 to 4, the packed colour as floats).
void fill_bindings(AnimParamBinding* out, uint32_t color);
// A material property's value: the first four numbers of the text split at blanks and commas; missing
// ones, and tokens that are no number, are 0.
void prop_value(const char* text, float out[4]);
// The colour of the data, each component clamped as the visuals clamp.
Color data_color(const float* data);
} // namespace billboard_params

namespace EntityPart {

class Billboard final : public PartClassImpl<Billboard, BillboardPart, BillboardPartDesc, otBillboard> {
public:
  Billboard();
  static Billboard* get_class();

  void construct(BillboardPart& p, const BillboardPartDesc& d, const PartContext& ctx);
  void teardown(BillboardPart& p, Handle part, viz3::Scene* scene);
  void update(float) override;
  void dump(Handle part, uint32_t indent) override;
  // "GetAnimationParamBindingCount" (2), "GetAnimationParamBindings" (into the "binding" user data) and
  // "SetAnimationData" (the "data" user data, applied at once).
  void* query(Handle part, PartQuery* q) override;

  // A running frame animation is neither restarted nor re-timed.
  static void set_image(Handle part, const char* name);
  static void set_color(Handle part, Color c);
  // Clamped to 0..1; multiplies the colour's alpha.
  static void set_opacity(Handle part, float opacity);
};

class SegmentBillboard final
    : public PartClassImpl<SegmentBillboard, SegmentBillboardPart, SegmentBillboardPartDesc, otSegmentBillboard> {
public:
  static constexpr const char* Channel = "game.SegmentBillboard";

  SegmentBillboard();
  static SegmentBillboard* get_class();

  void construct(SegmentBillboardPart& p, const SegmentBillboardPartDesc& d, const PartContext& ctx);
  void teardown(SegmentBillboardPart& p, Handle part, viz3::Scene* scene);
  void update(float) override;
  void dump(Handle part, uint32_t indent) override;
  // As the billboard's, except that "SetAnimationData" acts at the next update.
  void* query(Handle part, PartQuery* q) override;

  // Clamped to 0..1; multiplies all four colour components.
  static void set_opacity(Handle part, float opacity);

private:
  void bind_sockets(SegmentBillboardPart& p, const SegmentBillboardPartDesc& d, Handle part);
};

} // namespace EntityPart
} // namespace game
