/*
 * Plays generic animation resources on entity parts through two part classes. One collects
 * parameter bindings from the parts named in its description, merges them into one table for a
 * player, and hands accepted targets a pointer to their own block of the player's values, so
 * stepping the player is what feeds them. The other binds six fixed channels and turns them into a
 * matrix set on the entity's node. Both prepare the player in construct, advance it in update
 * while a playing flag is set, and reset it in teardown.
 */
#include "Engine/Game/g_EntityPart_Animation.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_FixedString.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_Node3D.h"

namespace game {

DA_DESCRIBE_TYPE(AnimationInitialState, "initial_state", nullptr)
DA_DESCRIBE_TYPE(AnimationTarget, "target", nullptr)
DA_DESCRIBE_TYPE(AnimationPartDesc, "part_Animation", "game.EntityPart.Animation.Desc")
DA_DESCRIBE_TYPE(XformAnimationInitialState, "initial_state", nullptr)
DA_DESCRIBE_TYPE(XformAnimationPartDesc, "part_XformAnimation", "game.EntityPart.XformAnimation.Desc")

void AnimationInitialState::da_describe(da::TypeDesc& d)
{
  d.add_bool("play", DA_OFFSET(AnimationInitialState, play), 0);
}

void AnimationTarget::da_describe(da::TypeDesc& d)
{
  d.add_string32("id", DA_OFFSET(AnimationTarget, id), "", "", "part-ID");
}

void AnimationPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("rc_name", DA_OFFSET(AnimationPartDesc, rc_name), "", "", "generic-animation resource name");
  d.add_bool("looped", DA_OFFSET(AnimationPartDesc, looped), 0);
  d.add_struct<AnimationInitialState>(nullptr, DA_OFFSET(AnimationPartDesc, initial_state));
  d.add_array<AnimationTarget, AnimationPartDesc::MaxTargets>(DA_OFFSET(AnimationPartDesc, target));
}

void XformAnimationInitialState::da_describe(da::TypeDesc& d)
{
  d.add_bool("play", DA_OFFSET(XformAnimationInitialState, play), 0);
}

void XformAnimationPartDesc::da_describe(da::TypeDesc& d)
{
  d.set_base(&PartBaseDesc::da_desc);
  d.add_string32("rc_name", DA_OFFSET(XformAnimationPartDesc, rc_name), "", "", "generic-animation resource name");
  d.add_bool("looped", DA_OFFSET(XformAnimationPartDesc, looped), 0);
  d.add_struct<XformAnimationInitialState>(nullptr, DA_OFFSET(XformAnimationPartDesc, initial_state));
}

namespace EntityPart {

namespace {

const char* const AnimationChannel = "game.AnimationPart";
const uint32_t AnimBindingKey = calc_hash("binding");
const uint32_t AnimDataKey = calc_hash("data");

// Sends a part query with one optional keyed pointer. The meaning of the returned pointer depends
// on the request: the binding count comes back as an integer cast into it, so null reads as zero
// there. An invalid handle gives null without a query, which makes a target that was not found
// look like one with nothing to offer.
void* anim_send_request(Handle target, Request r, const char* key = nullptr, void* value = nullptr)
{
  if (target == InvalidHandle) return nullptr;
  PartQuery q;
  q.args.clear();
  q.request = request_name(r);
  if (key) q.args.set_user_data(calc_hash(key), key, value);
  return Entity::get_part_object(target, &q);
}

// The player's end rule shared by both parts: a one-shot stops once its time passed the duration.
void anim_step_player(ani2::GenericAnimationPlayer& player, bool* playing, float dt)
{
  player.update(dt);
  // The comparison is strict: with a duration of 2.0, a one-shot at time 2.0 goes on and one at
  // 2.1 stops. The time is read after the update, so the step that passes the end is still
  // applied.
  if (!player.looped() && player.time() > player.duration()) *playing = false;
}

// Binds the player; without the animation the bindings still size the values and hand out their
// initial values, so targets see what they offered.
void anim_bind_player(ani2::GenericAnimationPlayer& player, const FixedName& rc_name, bool looped, uint32_t count,
                 const ani2::ParamBinding* bindings, uint32_t total_values)
{
  player.set_data(rc_name.c_str());
  if (!player.bind(count, bindings)) {
    // Slots index the value array directly, so they must already be absolute, and total_values
    // must cover them all. A binding at slot 3 with count 2 fills values 3 and 4 from init[0] and
    // init[1]. The clear leaves zeros in values that no binding covers.
    player.values.count = total_values;
    std::memset(player.values.value, 0, sizeof(player.values.value));
    for (uint32_t b = 0; b < count; ++b)
      for (uint32_t w = 0; w < bindings[b].count; ++w) player.values.value[bindings[b].slot + w] = bindings[b].init[w];
  }
  player.rewind();
  player.set_looped(looped);
}

void anim_dump_name(const ani2::GenericAnimationPlayer& player, uint32_t indent)
{
  const FixedName* name = player.data_name();
  // The star width pads an empty string, which prints indent spaces before the text.
  Log::printf("%*src_name : \"%s\"\n", int(indent), "", name ? name->c_str() : "<none>");
}

} // namespace

// --- animation part ---

Animation* Animation::get_class()
{
  static Animation the_class;
  return &the_class;
}

// Works in three passes: gather and check the bindings target by target, bind the player once with
// the merged table, then hand out the value pointers. The last pass has to follow the bind,
// because only then do the values hold their starting content. A refused target is skipped and the
// others still animate.
void Animation::construct(AnimationPart& p, const AnimationPartDesc& d, const PartContext& ctx)
{
  p._player.reset();
  p._playing = false;
  Handle entity = InvalidHandle;
  Entity::from_part(&entity, ctx.part);

  // names holds the composed strings that the bindings point to, so it must outlive the bind
  // below. block_start and has_block carry the result for each target from the first loop to the
  // last.
  AnimParamBinding bindings[MaxBindings] = {};
  FixedString<NameChars> names[MaxBindings];
  uint32_t block_start[AnimationPartDesc::MaxTargets] = {};
  bool has_block[AnimationPartDesc::MaxTargets] = {};
  uint32_t offset = 0, binding_count = 0;
  for (uint32_t i = 0; i < d.target.count(); ++i) {
    const FixedName& id = d.target[i].id;
    Handle target = InvalidHandle;
    Entity::find_part(&target, entity, id);
    const uint32_t n = uint32_t(uintptr_t(anim_send_request(target, Request::GetAnimationParamBindingCount)));
    block_start[i] = offset;
    if (n == 0) {
      Log::warning(AnimationChannel, "entity-part \"%s\" has no bindings for animation\n", id.c_str());
      continue;
    }
    // Past the table or the player's values the target stays unbound rather than overrunning them.
    if (binding_count + n >= MaxBindings) {
      Log::error(AnimationChannel, "entity-part \"%s\" offers %u bindings, %u taken of fewer than %u; left unbound\n",
                 id.c_str(), n, binding_count, MaxBindings);
      continue;
    }
    AnimParamBinding* rec = bindings + binding_count;
    // The target writes its n records through this bare pointer and is told no limit, so the room
    // check has to come first. That check also refuses a total equal to MaxBindings: with 20
    // taken, 11 more fit and 12 do not.
    anim_send_request(target, Request::GetAnimationParamBindings, "binding", rec);
    uint32_t values = 0;
    bool fits = true;
    for (uint32_t k = 0; k < n; ++k) {
      // The fallback in anim_bind_player reads count entries of a binding's four initial values,
      // so more than 4 would run past them. One bad record refuses the whole target.
      if (rec[k].count < 1 || rec[k].count > 4) fits = false;
      values += rec[k].count;
    }
    if (!fits || offset + values > ani2::GenericAnimationPlayer::MaxSize) {
      Log::error(AnimationChannel, "entity-part \"%s\" offers %u values, %u taken of %u; left unbound\n", id.c_str(),
                 values, offset, ani2::GenericAnimationPlayer::MaxSize);
      // binding_count has not moved, so the next target will use this same place. Clearing it lets
      // that target start from zeroed records.
      std::memset(static_cast<void*>(rec), 0, sizeof(AnimParamBinding) * n);
      continue;
    }
    for (uint32_t k = 0; k < n; ++k) {
      // An id "door" and a parameter "angle" give the channel "door.angle", which keeps equal
      // parameter names of different targets apart. The record is pointed at the copy in names
      // because this buffer ends with the loop pass.
      char composed[64];
      std::snprintf(composed, sizeof composed, "%s.%s", id.c_str(), rec[k].name ? rec[k].name : "");
      names[binding_count + k].assign(composed);
      rec[k].name = names[binding_count + k].c_str();
      // Targets number slots from 0 within their own block. If the first target took 3 values, the
      // second one's slots 0 and 1 become 3 and 4, matching its block_start of 3.
      rec[k].slot += offset;
    }
    // Reached only by an accepted target, so a refused one leaves no gap in the values or the
    // binding table.
    has_block[i] = true;
    offset += values;
    binding_count += n;
  }

  anim_bind_player(p._player, d.rc_name, d.looped, binding_count, bindings, offset);

  for (uint32_t i = 0; i < d.target.count(); ++i) {
    // A target that offered nothing has no block of its own and is handed no pointer.
    if (!has_block[i]) continue;
    Handle target = InvalidHandle;
    Entity::find_part(&target, entity, d.target[i].id);
    // The pointer leads into the player stored inside the part, so it is usable only while the
    // part stays in place and is not torn down.
    anim_send_request(target, Request::SetAnimationData, "data", p._player.values.value + block_start[i]);
  }
  p._playing = d.initial_state.play;
}

void Animation::teardown(AnimationPart& p, Handle, viz3::Scene*)
{
  p._player.reset();
  p._playing = false;
}

void Animation::update(float dt)
{
  for_each_live([dt](Handle, AnimationPart* p) {
    if (p->_playing) anim_step_player(p->_player, &p->_playing, dt);
  });
}

void Animation::dump(Handle part, uint32_t indent)
{
  if (const AnimationPart* p = get(part)) anim_dump_name(p->_player, indent);
}

// --- transform-animation part ---

namespace {
constexpr uint32_t XformAnimValues = 6;
// Each row gives name, first slot, count and initial values. The slots are the indices offset_of
// reads, 0 to 2 for position and 3 to 5 for angles, so the table and that function must change
// together.
const AnimParamBinding XformAnimBindings[XformAnimValues] = {
    {"pos_x", 0, 1, {0, 0, 0, 0}}, {"pos_y", 1, 1, {0, 0, 0, 0}}, {"pos_z", 2, 1, {0, 0, 0, 0}},
    {"rot_h", 3, 1, {0, 0, 0, 0}}, {"rot_p", 4, 1, {0, 0, 0, 0}}, {"rot_b", 5, 1, {0, 0, 0, 0}},
};
} // namespace

XformAnimation* XformAnimation::get_class()
{
  static XformAnimation the_class;
  return &the_class;
}

Matrix4 XformAnimation::offset_of(const float* v)
{
  const float deg = 0.017453289f;
  const float h = v[3] * deg, pi = v[4] * deg, b = v[5] * deg;
  const float ch = std::cos(h), sh = std::sin(h), cp = std::cos(pi), sp = std::sin(pi), cb = std::cos(b),
              sb = std::sin(b);
  // Only the turning cells are written below; the rest rely on a default Matrix4 being the
  // identity. With h = 90 and the other angles 0, ch is 0 and sh is 1, so ry takes the point (0,
  // 0, 1) to (1, 0, 0).
  Matrix4 ry, rx, rz;
  ry(0, 0) = ch, ry(0, 2) = sh, ry(2, 0) = -sh, ry(2, 2) = ch;
  rx(1, 1) = cp, rx(1, 2) = -sp, rx(2, 1) = sp, rx(2, 2) = cp;
  rz(0, 0) = cb, rz(0, 1) = -sb, rz(1, 0) = sb, rz(1, 1) = cb;
  Matrix4 t = ry * rx * rz;
  // Set after the product, so the position is not turned by the angles.
  t.set_translation(Vector3{v[0], v[1], v[2]});
  return t;
}

void XformAnimation::construct(XformAnimationPart& p, const XformAnimationPartDesc& d, const PartContext& ctx)
{
  p._player.reset();
  // If the bind fails, the six values are all 0 and offset_of yields the identity, which poses the
  // node at its base.
  anim_bind_player(p._player, d.rc_name, d.looped, XformAnimValues, XformAnimBindings, XformAnimValues);
  p._node = ctx.entity_node;
  // The entity's placement at this moment becomes the frame the animation plays in. The node is
  // not moved here, so an animation that does not start leaves it alone.
  p._base = p._node ? p._node->get_world_xform() : Matrix4();
  p._playing = d.initial_state.play;
}

void XformAnimation::teardown(XformAnimationPart& p, Handle, viz3::Scene*)
{
  p._player.reset();
  p._node = nullptr;
  p._playing = false;
}

void XformAnimation::on_entity_xform(Handle part, const Matrix4& xform)
{
  // Replacing the base lets a running animation carry on from the new placement instead of pulling
  // the node back to the old one.
  if (XformAnimationPart* p = get(part)) p->_base = xform;
}

void XformAnimation::update(float dt)
{
  for_each_live([dt](Handle, XformAnimationPart* p) {
    if (!p->_playing) return;
    // The pose is built from the stored base and not from the node's current transform, so steps
    // do not add up: pos_x staying at 2 keeps the node 2 from its base, however many updates run.
    // The end test comes last so that the final step still poses the node.
    p->_player.update(dt);
    if (p->_node && p->_player.values.count >= XformAnimValues)
      p->_node->set_local_xform(p->_base * offset_of(p->_player.values.value));
    if (!p->_player.looped() && p->_player.time() > p->_player.duration()) p->_playing = false;
  });
}

void XformAnimation::dump(Handle part, uint32_t indent)
{
  if (const XformAnimationPart* p = get(part)) anim_dump_name(p->_player, indent);
}

} // namespace EntityPart
} // namespace game
