/*
 * Shows an image on an entity, either as a rectangle or as a band between two points. Construct
 * copies the Desc into the visual held by the pool entry, hangs it on the entity's node tree and
 * adds it to the scene; teardown undoes this so that the entry can be used again. An animation
 * part asks through query for the parameter layout, then hands over a pointer to five floats. Both
 * parts keep that pointer and read the floats again in every update. A band may also follow two
 * sockets of a skeletal mesh, which then decide where it lies.
 */
#include "Engine/Game/g_EntityPart_Billboard.h"

#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "visual3d/v3_Enums.h"
#include "visual3d/v3_Scene.h"

namespace game {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void BillboardProp::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(BillboardProp, uid), "");
  d.add_string64("value", DA_OFFSET(BillboardProp, value), "");
}
void BillboardMaterial::da_describe(da::TypeDesc& d)
{
  // A reset empties every slot, so a shorter list keeps nothing of a longer one.
  d.set_reset_fills_slots(true);
  d.add_string32("material_uid", DA_OFFSET(BillboardMaterial, material_uid), "");
  d.add_string32("preset_uid", DA_OFFSET(BillboardMaterial, preset_uid), "");
  d.add_array<BillboardProp, BillboardMaterial::MaxProps>(DA_OFFSET(BillboardMaterial, prop));
}
void BillboardSize::da_describe(da::TypeDesc& d)
{
  // These defaults repeat the member initialisers in the header. Change both together, or a reset
  // Desc will differ from a newly made one.
  d.add_float("width", DA_OFFSET(BillboardSize, width), da::float_default(1.0f));
  d.add_float("height", DA_OFFSET(BillboardSize, height), da::float_default(1.0f));
}
void BillboardPivot::da_describe(da::TypeDesc& d)
{
  d.add_float("y", DA_OFFSET(BillboardPivot, y), da::float_default(0.0f), "", "relative to center of billboard");
}
void BillboardAnimation::da_describe(da::TypeDesc& d)
{
  d.add_bool("play_once", DA_OFFSET(BillboardAnimation, play_once), 0);
  // The default of 0 means a still image: construct starts an animation only above 0.000001 frames
  // per second.
  d.add_float("frame_rate", DA_OFFSET(BillboardAnimation, frame_rate), da::float_default(0.0f), "", "frames per second");
}
void BillboardPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("image", DA_OFFSET(BillboardPartDesc, image), "", "", "image name in form atlas.image");
  d.add_enum("blending", DA_OFFSET(BillboardPartDesc, blending), "Blending", "Opaque");
  // Full white at full alpha, which leaves the image's own colours as they are.
  d.add_color("color", DA_OFFSET(BillboardPartDesc, color), 0xFFFFFFFFu);
  d.add_int("priority", DA_OFFSET(BillboardPartDesc, priority), 0, "", "relative vizualization priority");
  d.add_float("offset", DA_OFFSET(BillboardPartDesc, offset), da::float_default(0.0f));
  d.add_struct<BillboardMaterial>(nullptr, DA_OFFSET(BillboardPartDesc, material));
  d.add_struct<BillboardSize>(nullptr, DA_OFFSET(BillboardPartDesc, size));
  d.add_struct<BillboardPivot>(nullptr, DA_OFFSET(BillboardPartDesc, pivot));
  d.add_struct<BillboardAnimation>(nullptr, DA_OFFSET(BillboardPartDesc, animation));
}
void SegmentBillboardSize::da_describe(da::TypeDesc& d)
{
  d.add_float("width", DA_OFFSET(SegmentBillboardSize, width), da::float_default(0.5f));
  d.add_float("length", DA_OFFSET(SegmentBillboardSize, length), da::float_default(1.0f));
}
void SegmentBillboardAnimation::da_describe(da::TypeDesc& d)
{
  d.add_float("frame_rate", DA_OFFSET(SegmentBillboardAnimation, frame_rate), da::float_default(0.0f), "",
              "frames per second");
}
void SegmentBillboardPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("image", DA_OFFSET(SegmentBillboardPartDesc, image), "", "", "image name in form atlas.image");
  d.add_enum("blending", DA_OFFSET(SegmentBillboardPartDesc, blending), "Blending", "Opaque");
  d.add_color("color", DA_OFFSET(SegmentBillboardPartDesc, color), 0xFFFFFFFFu);
  d.add_int("priority", DA_OFFSET(SegmentBillboardPartDesc, priority), 0, "", "relative vizualization priority");
  d.add_struct<SegmentBillboardSize>(nullptr, DA_OFFSET(SegmentBillboardPartDesc, size));
  d.add_struct<SegmentBillboardAnimation>(nullptr, DA_OFFSET(SegmentBillboardPartDesc, animation));
}
#pragma GCC diagnostic pop
DA_DESCRIBE_TYPE(BillboardProp, "prop", "prop")
DA_DESCRIBE_TYPE(BillboardMaterial, "material", "material")
DA_DESCRIBE_TYPE(BillboardSize, "size", "size")
DA_DESCRIBE_TYPE(BillboardPivot, "pivot", "pivot")
DA_DESCRIBE_TYPE(BillboardAnimation, "animation", "animation")
DA_DESCRIBE_TYPE(BillboardPartDesc, "part_Billboard", "game.EntityPart.Billboard.Desc")
DA_DESCRIBE_TYPE(SegmentBillboardSize, "size", "size")
DA_DESCRIBE_TYPE(SegmentBillboardAnimation, "animation", "animation")
DA_DESCRIBE_TYPE(SegmentBillboardPartDesc, "part_SegmentBillboard", "game.EntityPart.SegmentBillboard.Desc")

namespace billboard_params {

// Describes the float block that the animation part fills. A slot is an index into that block and
// must agree with the readers: scale is data[0], and the colour is data[1] to data[4], as
// data_color reads it. The caller provides room for BindingCount records. The start values come
// from the Desc, so 0xFF0000FF starts with red and alpha full and green and blue at zero.
void fill_bindings(AnimParamBinding* out, uint32_t color)
{
  if (!out) return;
  out[0].name = "scale";
  out[0].slot = 0;
  out[0].count = 1;
  out[0].init[0] = 1.0f;
  const Color c(color);
  out[1].name = "color";
  out[1].slot = 1;
  out[1].count = 4;
  out[1].init[0] = c.r();
  out[1].init[1] = c.g();
  out[1].init[2] = c.b();
  out[1].init[3] = c.a();
}

// Always fills all four outputs: "1, 0.5, 2" gives 1, 0.5, 2, 0, and a null text gives four zeros.
// Tokens after the fourth are ignored.
void prop_value(const char* text, float out[4])
{
  char buf[da::String64::Capacity + 1];
  char* tokens[8];
  uint32_t n = 0;
  StringUtil::tokenize(text ? text : "", ", ", buf, sizeof buf, 8, tokens, &n);
  for (uint32_t i = 0; i < 4; ++i) out[i] = i < n ? float(StringUtil::parse_float(tokens[i])) : 0.0f;
}

// Starts at index 1 because index 0 is the scale. The pointer is not checked here, so callers test
// it first.
Color data_color(const float* data)
{
  using viz3::billboard_detail::clamp_unit;
  return Color(clamp_unit(data[1]), clamp_unit(data[2]), clamp_unit(data[3]), clamp_unit(data[4]));
}

} // namespace billboard_params

namespace {

// The names under which a request carries its pointers: where to write the binding records, and
// where the animated floats lie.
const uint32_t BindingKey = calc_hash("binding");
const uint32_t DataKey = calc_hash("data");

// The requests both billboard parts answer alike; "SetAnimationData" only stores the pointer (true
// when that was the request).
void* answer_billboard_request(PartQuery* q, uint32_t color, const float** anim_data, bool* was_set)
{
  *was_set = false;
  // The count travels inside the returned pointer itself, so the asker converts it back to an
  // integer and must not dereference it.
  if (is_request(q, Request::GetAnimationParamBindingCount))
    return reinterpret_cast<void*>(uintptr_t(billboard_params::BindingCount));
  if (is_request(q, Request::GetAnimationParamBindings)) {
    // Without room for the records nothing is written.
    billboard_params::fill_bindings(static_cast<AnimParamBinding*>(q->args.get_user_data(BindingKey)), color);
    return nullptr;
  }
  // Only the address is kept, not the floats. The block must therefore hold DataCount values and
  // stay valid until another pointer, or null, replaces it or the part is torn down. Null ends the
  // animation and leaves the last look in place.
  if (is_request(q, Request::SetAnimationData)) {
    *anim_data = static_cast<const float*>(q->args.get_user_data(DataKey));
    *was_set = true;
  }
  // An unknown request and a stored data pointer both end here with null, so the caller tells them
  // apart by was_set.
  return nullptr;
}

// Text for the dumps only. The known values are 1, 2 and 4, so 0 or 3 prints as unknown.
const char* blending_name(int32_t v)
{
  switch (v) {
  case 1: return "Opaque";
  case 2: return "Alpha";
  case 4: return "Additive";
  default: return "<unknown>";
  }
}

// Scales the size from the Desc, not the current one, so repeated updates do not add up: a 2 by 1
// billboard at scale 0.5 is 1 by 0.5 after every call. Both anim_data and desc must be set.
void apply_billboard_data(BillboardPart& p)
{
  const float s = p.anim_data[0];
  p.visual.set_size(p.desc->size.width * s, p.desc->size.height * s);
  p.visual.set_color(billboard_params::data_color(p.anim_data));
}

} // namespace

namespace EntityPart {

// --- billboard ---

// The Descs' blending is typed by the visual world's enum "Blending".
Billboard::Billboard() : PartClassImpl("Billboard") { viz3::register_enums(); }

// The one instance is made on the first call, and its constructor registers the enums that the
// Desc's blending needs.
Billboard* Billboard::get_class()
{
  static Billboard the_class;
  return &the_class;
}

// Writes every setting, defaults included, because a reused entry still holds those of its last
// part. The Desc is kept by pointer and read again by updates, dumps and queries, so it must
// outlive the part.
void Billboard::construct(BillboardPart& p, const BillboardPartDesc& d, const PartContext& ctx)
{
  p.desc = &d;
  p.anim_data = nullptr;
  viz3::Billboard& v = p.visual;
  if (d.material.material_uid.c_str()[0]) {
    v.set_preset(d.material.material_uid, d.material.preset_uid);
    for (const BillboardProp& prop : d.material.prop) {
      float value[4];
      billboard_params::prop_value(prop.value.c_str(), value);
      v.set_prop(prop.uid, value);
    }
  } else {
    // Without a material, the preset that an earlier use of this entry may have set has to go.
    v.clear_preset();
  }
  v.set_image(d.image.c_str());
  v.set_size(d.size.width, d.size.height);
  v.set_offset(d.offset);
  v.set_pivot_y(d.pivot.y);
  v.set_blending(uint32_t(d.blending.value()));
  v.set_color(Color(d.color));
  // The Desc has no opacity, so this undoes a set_opacity call made on the entry's previous part.
  v.set_opacity(1.0f);
  // Timed from the frames of the image just set.
  if (d.animation.frame_rate > 0.000001f) {
    v.set_animation(d.animation.play_once ? 1u : 2u, d.animation.frame_rate);
    v.restart_animation();
  } else {
    v.reset_animation();
  }
  v.set_hidden(false);
  v.set_priority(d.priority);
  // Clears the old placement before place_part_node receives the one from this Desc.
  v.set_local_xform(Matrix4());
  place_part_node(ctx.part, &v, ctx.entity_node, d, build_local_xform(d.local_xform, false));
  // Comes last, so the scene receives the visual with all its settings in place.
  if (ctx.scene) ctx.scene->add(&v);
}

void Billboard::teardown(BillboardPart& p, Handle, viz3::Scene* scene)
{
  // The visual leaves its node and the scene before its animation and image are taken away, so
  // neither still holds a visual that is being emptied.
  detach_part_node(&p.visual);
  if (scene) scene->remove(&p.visual);
  p.visual.stop_animation();
  p.visual.reset_animation();
  // The frames' texture sets go with the part, not with the pool slot, which may outlive the render
  // layer that holds them.
  p.visual.image().clear();
  // The floats belong to the animation part, and a reused entry must not read them.
  p.anim_data = nullptr;
  // The image's texture sets go with the part: a pooled entry would otherwise hold them until the
  // pool's own end, after the render interface's set table is gone.
  p.visual.image().clear();
}

// Picks up what the animation wrote into the shared floats since the last frame. A part without
// such data keeps the look that construct or the setters gave it.
void Billboard::update(float)
{
  for_each_live([](Handle, BillboardPart* p) {
    if (p->anim_data) apply_billboard_data(*p);
  });
}

// Prints the Desc's values, not the animated ones: a 2 by 1 billboard shows as that even while it
// is scaled by 0.5. The "%*s" with an empty string pads each line to the indent.
void Billboard::dump(Handle part, uint32_t indent)
{
  const BillboardPart* p = get(part);
  if (!p || !p->desc) return;
  Log::printf("%*simage  : \"%s\" %s\n", int(indent), "", p->desc->image.c_str(), blending_name(p->desc->blending.value()));
  Log::printf("%*ssize   : %.2f x %.2f\n", int(indent), "", double(p->desc->size.width), double(p->desc->size.height));
}

// A null request, or a handle that get does not resolve, is answered with null.
void* Billboard::query(Handle part, PartQuery* q)
{
  BillboardPart* p = q ? get(part) : nullptr;
  if (!p || !p->desc) return nullptr;
  bool set = false;
  void* r = answer_billboard_request(q, p->desc->color, &p->anim_data, &set);
  // Applied here so that the new values show without waiting for the next update.
  if (set && p->anim_data) apply_billboard_data(*p);
  return r;
}

void Billboard::set_image(Handle part, const char* name)
{
  get_class()->with_part(part, 0, [name](BillboardPart& p) {
    // A null name counts as an empty one.
    p.visual.set_image(name ? name : "");
    return 0;
  });
}

// Lasts only while no animation data is set, since the next update writes the animated colour over
// it.
void Billboard::set_color(Handle part, Color c)
{
  get_class()->with_part(part, 0, [&c](BillboardPart& p) {
    p.visual.set_color(c);
    return 0;
  });
}

// Stays in force during an animation, which changes only size and colour.
void Billboard::set_opacity(Handle part, float opacity)
{
  get_class()->with_part(part, 0, [opacity](BillboardPart& p) {
    p.visual.set_opacity(opacity);
    return 0;
  });
}

// --- segment billboard ---

SegmentBillboard::SegmentBillboard() : PartClassImpl("SegmentBillboard") { viz3::register_enums(); }

SegmentBillboard* SegmentBillboard::get_class()
{
  static SegmentBillboard the_class;
  return &the_class;
}

void SegmentBillboard::construct(SegmentBillboardPart& p, const SegmentBillboardPartDesc& d, const PartContext& ctx)
{
  p.desc = &d;
  p.anim_data = nullptr;
  viz3::SegmentBillboard& v = p.visual;
  v.set_image(d.image.c_str(), 0.0f);
  const float half = d.size.length * 0.5f;
  // The unbound band is centred on the entity's origin: a length of 1 runs from z -0.5 to 0.5. It
  // also remains the band's position when binding to sockets fails below.
  v.set_segment(Vector3{0, 0, -half}, Vector3{0, 0, half}, d.size.width);
  v.set_priority(d.priority);
  v.set_blending(uint32_t(d.blending.value()));
  v.set_color(Color(d.color));
  v.set_opacity(1.0f);
  if (d.animation.frame_rate > 0.000001f) {
    // This Desc has no play_once, so the mode is always the one the billboard uses without that
    // flag.
    v.set_animation(2u, d.animation.frame_rate);
    v.restart_animation();
  } else {
    v.reset_animation();
  }
  // Decided anew by every construction: a reused entry keeps nothing of the sockets it followed.
  p.flags = 0;
  p.mesh_part = InvalidHandle;
  p.mesh = nullptr;
  p.mesh_class = nullptr;
  p.locators[0] = p.locators[1] = -1;
  // Needs the cleared fields above, because bind_sockets writes them only on success.
  if (d.attach.locator.c_str()[0]) bind_sockets(p, d, ctx.part);
  v.set_hidden(false);
  if (v._parent) v.detach();
  // The Desc's local_xform is left out, so under the entity's node the band lies on the entity's
  // own z axis.
  v.set_local_xform(Matrix4());
  if (ctx.entity_node) ctx.entity_node->attach(&v);
  if (ctx.scene) ctx.scene->add(&v);
}

// Binds both ends or none: every early return leaves the part unbound, with its locators at -1.
void SegmentBillboard::bind_sockets(SegmentBillboardPart& p, const SegmentBillboardPartDesc& d, Handle part)
{
  char buf[da::String64::Capacity + 1];
  char* tokens[4];
  uint32_t n = 0;
  StringUtil::tokenize(d.attach.locator.c_str(), ",; ", buf, sizeof buf, 4, tokens, &n);
  // There is room for four tokens so that a third name is counted and refused, not silently cut
  // off. "a; b" passes, while "a" and "a b c" are logged.
  if (n != 2) {
    Log::error(Channel, "invalid locator count (%s)\n", d.attach.locator.c_str());
    return;
  }
  Handle entity, mesh_part = InvalidHandle;
  Entity::from_part(&entity, part);
  // A named target is looked up by its id; without one, a part of class SkeletalMesh on the same
  // entity is used.
  if (d.attach.target.c_str()[0]) {
    Entity::find_part(&mesh_part, entity, d.attach.target);
  } else {
    static const FixedName skeletal_class("SkeletalMesh");
    Entity::find_part_by_class(&mesh_part, entity, skeletal_class);
  }
  if (mesh_part == InvalidHandle) return;
  int32_t found[2] = {-1, -1};
  // The results go into a local array first, so finding just one socket changes nothing in the
  // part.
  if (Entity::find_aliases(mesh_part, 2, tokens, found) != 2) return;
  p.locators[0] = found[0];
  p.locators[1] = found[1];
  p.mesh_part = mesh_part;
  p.mesh = Entity::get_skeletal_mesh(mesh_part);
  p.mesh_class = Entity::part_class_of(mesh_part);
  // Update asks the class whether the mesh part still lives before it uses the mesh. Without a
  // class that cannot be asked, so the mesh is dropped.
  if (!p.mesh_class) p.mesh = nullptr;
  p.flags |= SegmentBillboardPart::FlagBound;
}

void SegmentBillboard::teardown(SegmentBillboardPart& p, Handle, viz3::Scene* scene)
{
  detach_part_node(&p.visual);
  if (scene) scene->remove(&p.visual);
  p.visual.stop_animation();
  p.visual.reset_animation();
  p.anim_data = nullptr;
  p.mesh = nullptr;
  // The image's texture sets go with the part: a pooled entry would otherwise hold them until the
  // pool's own end, after the render interface's set table is gone.
  p.visual.image().clear();
}

// Places a bound band by its sockets first, then applies the animated values.
void SegmentBillboard::update(float)
{
  for_each_live([](Handle, SegmentBillboardPart* p) {
    const SegmentBillboardPartDesc& d = *p->desc;
    if (p->bound()) {
      Matrix4 ends[2];
      // A mesh part or skeleton gone leaves the band where it was; a part handle that is gone never
      // comes back.
      if (p->mesh && !p->mesh_class->holds_live(p->mesh_part)) p->mesh = nullptr;
      if (Entity::get_alias_xforms(p->mesh, 2, p->locators, ends))
        p->visual.set_segment(ends[0].translation(), ends[1].translation(), d.size.width);
    }
    // Leaves only this part's turn; the loop goes on with the next one.
    if (!p->anim_data) return;
    // Scale stretches the length alone and only for an unbound band: length 2 at scale 0.5 gives
    // ends at z -0.5 and 0.5, with the width unchanged. A bound band gets its length from the
    // sockets and takes just the colour.
    if (!p->bound()) {
      const float half = d.size.length * p->anim_data[0] * 0.5f;
      p->visual.set_segment(Vector3{0, 0, -half}, Vector3{0, 0, half}, d.size.width);
    }
    p->visual.set_color(billboard_params::data_color(p->anim_data));
  });
}

void SegmentBillboard::dump(Handle part, uint32_t indent)
{
  const SegmentBillboardPart* p = get(part);
  if (!p || !p->desc) return;
  Log::printf("%*simage  : \"%s\" %s\n", int(indent), "", p->desc->image.c_str(), blending_name(p->desc->blending.value()));
  Log::printf("%*ssize   : %.2f x %.2f\n", int(indent), "", double(p->desc->size.width), double(p->desc->size.length));
}

// Stores a new data pointer without applying it, leaving all changes to the segment and colour to
// update.
void* SegmentBillboard::query(Handle part, PartQuery* q)
{
  SegmentBillboardPart* p = q ? get(part) : nullptr;
  if (!p || !p->desc) return nullptr;
  bool set = false;
  return answer_billboard_request(q, p->desc->color, &p->anim_data, &set);
}

void SegmentBillboard::set_opacity(Handle part, float opacity)
{
  get_class()->with_part(part, 0, [opacity](SegmentBillboardPart& p) {
    p.visual.set_opacity(opacity);
    return 0;
  });
}

} // namespace EntityPart
} // namespace game
