/*
 * Ties each member of the particle parameter block to a name, an offset and a default, so that
 * generic description code can handle the block without knowing its layout. Each struct lists its
 * members in da_describe and keeps one descriptor in da_desc; an initialiser at the end of that
 * group touches the descriptors at start-up. set_defaults registers the enums first and then
 * resets a block through its descriptor. Separately, two camera pointers are shared by the whole
 * program: init_statics fills both, and set_view_camera later redirects one of them.
 */
#include "Effect/ps_SystemParam.h"

#include "Core/da_Serializable.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Enums.h"

namespace {

// Used both to describe the orientation member and to register the enum, so the two cannot drift
// apart.
const char* const OrientationEnum = "Visualization.Effect.ParticleOrientation";

struct ParticleStatics {
  cam::Camera* default_camera = nullptr;
  cam::Camera* view_camera = nullptr;
};

// A function-local static is built on the first call, so code running during static initialisation
// can use it too. Both pointers stay null until init_statics or set_view_camera stores something.
ParticleStatics& particle_statics()
{
  static ParticleStatics s;
  return s;
}

} // namespace

using SP = ps__SystemParam;

void SP::Prop::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(Prop, uid), "");
  d.add_string64("value", DA_OFFSET(Prop, value), "");
}

void SP::Material::da_describe(da::TypeDesc& d)
{
  // Every element slot is emptied too, so a shorter list leaves nothing of a longer one behind.
  d.set_reset_fills_slots(true);
  d.add_string32("material_uid", DA_OFFSET(Material, material_uid), "");
  d.add_string32("preset_uid", DA_OFFSET(Material, preset_uid), "");
  d.add_array<Prop, Material::MaxProps>(DA_OFFSET(Material, props));
}

void SP::Texture::da_describe(da::TypeDesc& d)
{
  d.add_string64("image", DA_OFFSET(Texture, image), "", "Custom", "", "custom_type=TextureImage");
  d.add_enum("blending", DA_OFFSET(Texture, blending), "Blending", "Alpha");
}

void SP::Animation::da_describe(da::TypeDesc& d)
{
  d.add_bool("enabled", DA_OFFSET(Animation, enabled), 0, "", "if TRUE, particle image threated as several frames, left-to-right top-to-bottom");
  // Frames per second times the step gives the frame advance: at 10 and a step of 0.02 s a
  // particle moves on by 0.2 frame. The default 0 holds the frame still even when animation is
  // enabled.
  d.add_float("frame_rate", DA_OFFSET(Animation, frame_rate), da::float_default(0.0f), "", "frames per second");
  d.add_struct<ImageLayout>(nullptr, DA_OFFSET(Animation, image_layout));
}

void SP::ImageLayout::da_describe(da::TypeDesc& d)
{
  // 4 columns by 4 rows give 16 cells, the same figures ParticleQuadSetup starts with.
  d.add_int("col_count", DA_OFFSET(ImageLayout, col_count), 4, "", "column count");
  d.add_int("row_count", DA_OFFSET(ImageLayout, row_count), 4, "", "row count");
}

void SP::Illumination::da_describe(da::TypeDesc& d)
{
  d.add_bool("enabled", DA_OFFSET(Illumination, enabled), 0);
  d.add_float("base", DA_OFFSET(Illumination, base), da::float_default(0.3f));
  d.add_float("scale", DA_OFFSET(Illumination, scale), da::float_default(1.0f));
}

// The numeric and boolean defaults repeat the member initialisers in the header, so change both
// together; otherwise a freshly constructed block and a reset one differ. A new member needs a
// line here to take part in reset.
void SP::da_describe(da::TypeDesc& d)
{
  d.add_bool("host_space", DA_OFFSET(SP, host_space), 0, "",
             "when TRUE, particle-coords are treated as host-space;/n when 'false' particle-coords are world-space");
  // TypedSystem turns a zero or negative count into a capacity of 0 when it copies a description.
  d.add_int("max_particle_count", DA_OFFSET(SP, max_particle_count), 1024);
  d.add_bool("autokill_old_particles", DA_OFFSET(SP, autokill_old_particles), 1, "",
             "when TRUE, all existing particles killed on activation");
  d.add_enum("overbright", DA_OFFSET(SP, overbright), "Overbright", "X1");
  d.add_enum("particle_orientation", DA_OFFSET(SP, particle_orientation), OrientationEnum, "Camera");
  d.add_float("particle_offset", DA_OFFSET(SP, particle_offset), da::float_default(0.0f), "",
              "by ParticleSysem-to-Eye vector");
  d.add_bool("sorted_particles", DA_OFFSET(SP, sorted_particles), 0, "",
             "if TRUE, particles are sorted by theirs distance to camera");
  // Decides how a dead particle's place is filled. With 5 live and number 1 dying, false moves
  // number 4 into its place, while true shifts 2, 3 and 4 down by one, which costs more copies.
  d.add_bool("keep_particle_order", DA_OFFSET(SP, keep_particle_order), 0, "",
             "if TRUE, particle order is kept (use if PS has noticeable visual glitches)");
  d.add_bool("disable_depth_test", DA_OFFSET(SP, disable_depth_test), 0);
  d.add_bool("particle_lighting", DA_OFFSET(SP, particle_lighting), 0, "Hidden");
  d.add_struct<Material>(nullptr, DA_OFFSET(SP, material));
  d.add_struct<Texture>(nullptr, DA_OFFSET(SP, texture));
  d.add_struct<Animation>(nullptr, DA_OFFSET(SP, animation));
  d.add_struct<Illumination>(nullptr, DA_OFFSET(SP, particle_illumination));
}

// The seven descriptors in their registration order; each enters its class name once.
const da::TypeDesc& SP::da_desc()
{
  static da::TypeDescT<SP> desc("ps__SystemParam", "ps__SystemParam");
  return desc;
}
const da::TypeDesc& SP::Material::da_desc()
{
  static da::TypeDescT<Material> desc("material", "material");
  return desc;
}
const da::TypeDesc& SP::Prop::da_desc()
{
  static da::TypeDescT<Prop> desc("prop", "prop");
  return desc;
}
const da::TypeDesc& SP::Texture::da_desc()
{
  static da::TypeDescT<Texture> desc("texture", "texture");
  return desc;
}
const da::TypeDesc& SP::Animation::da_desc()
{
  static da::TypeDescT<Animation> desc("animation", "animation");
  return desc;
}
const da::TypeDesc& SP::ImageLayout::da_desc()
{
  static da::TypeDescT<ImageLayout> desc("image_layout", "image_layout");
  return desc;
}
const da::TypeDesc& SP::Illumination::da_desc()
{
  static da::TypeDescT<Illumination> desc("particle_illumination", "particle_illumination");
  return desc;
}

namespace {

// The value is never read; initialising it runs the lambda, which creates the descriptors.
[[maybe_unused]] const bool ps_system_param_registered = [] {
  SP::da_desc();
  SP::Material::da_desc();
  SP::Prop::da_desc();
  SP::Texture::da_desc();
  SP::Animation::da_desc();
  SP::ImageLayout::da_desc();
  SP::Illumination::da_desc();
  return true;
}();

} // namespace

namespace ps {

// Overwrites whatever the block held; a null block is ignored before any enum is registered.
void set_defaults(ps__SystemParam* block)
{
  if (!block) return;
  // The enum members need their types to take their default items; both registrations keep what exists.
  viz3::register_enums();
  register_orientation_enum();
  ps__SystemParam::da_desc().reset(block);
}

void register_orientation_enum()
{
  // The test is on the enum as a whole: once the name exists, no items are added, so repeated
  // calls from set_defaults and init_statics do not duplicate them.
  if (da::Enum::is_registered(OrientationEnum)) return;
  da::Enum::register_enum(OrientationEnum);
  da::Enum::register_item(OrientationEnum, OrientCamera, "Camera");
  da::Enum::register_item(OrientationEnum, OrientVelocity, "Velocity");
  da::Enum::register_item(OrientationEnum, OrientHorizontal, "Horizontal");
  da::Enum::register_item(OrientationEnum, OrientVertical, "Vertical");
}

void init_statics()
{
  ParticleStatics& s = particle_statics();
  if (!s.default_camera) {
    // Never freed: systems may still reach it while statics are torn down at exit.
    s.default_camera = new cam::Camera();
    s.default_camera->set_axes(Vector3{0, 0, 1}, Vector3{0, 1, 0}, Vector3{1, 0, 0}, Vector3{0, 0, 0});
    // Inside the guard on purpose: a later init_statics call leaves a camera chosen through
    // set_view_camera in place.
    s.view_camera = s.default_camera;
  }
  register_orientation_enum();
}

cam::Camera* default_camera() { return particle_statics().default_camera; }

// Stores the bare pointer without taking ownership, so replace it before that camera is destroyed.
// Passing null does not bring back the default camera.
void set_view_camera(cam::Camera* camera) { particle_statics().view_camera = camera; }

cam::Camera* view_camera() { return particle_statics().view_camera; }

} // namespace ps
