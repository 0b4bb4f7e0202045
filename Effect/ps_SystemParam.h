#pragma once
// The parameter block every particle system carries, whatever its kind: particle budget, orientation,
// sorting and order, material, particle image and its frame animation, illumination values. A described
// type, so descriptions read, write, reset and dump it member by member. Also the orientation enum and
// the particle statics: the default camera and the camera particles face in the current view.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Enum.h"
#include "Core/da_Serializable.h"
#include "Core/da_TypeDesc.h"

namespace cam {
class Camera;
}

struct ps__SystemParam {
  struct Prop {
    FixedName uid;
    da::String64 value; // numbers separated by blanks or commas
    DA_DESCRIBED(Prop);
  };
  struct Material {
    static constexpr uint32_t MaxProps = 4;
    FixedName material_uid;
    FixedName preset_uid;
    CArray<Prop, MaxProps> props;
    DA_DESCRIBED(Material);
  };
  struct Texture {
    da::String64 image; // a texture, or "atlas.image"
    da::EnumValue blending;
    DA_DESCRIBED(Texture);
  };
  struct ImageLayout {
    int32_t col_count = 4;
    int32_t row_count = 4;
    DA_DESCRIBED(ImageLayout);
  };
  struct Animation {
    bool enabled = false;
    float frame_rate = 0.0f;
    ImageLayout image_layout;
    DA_DESCRIBED(Animation);
  };
  struct Illumination {
    bool enabled = false;
    float base = 0.3f;
    float scale = 1.0f;
    DA_DESCRIBED(Illumination);
  };

  bool host_space = false;
  int32_t max_particle_count = 1024;
  bool autokill_old_particles = true;
  da::EnumValue overbright;
  da::EnumValue particle_orientation;
  float particle_offset = 0.0f;
  bool sorted_particles = false;
  bool keep_particle_order = false;
  bool disable_depth_test = false;
  bool particle_lighting = false;
  Material material;
  Texture texture;
  Animation animation;
  Illumination particle_illumination;

  DA_DESCRIBED(ps__SystemParam);
};

namespace ps {

enum ParticleOrientation : int32_t {
  OrientCamera = 1,
  OrientHorizontal = 2,
  OrientVertical = 3,
  OrientVelocity = 4,
};

// Every default of the parameter block, the enum members given their types first.
void set_defaults(ps__SystemParam* block);

// "Visualization.Effect.ParticleOrientation": Camera 1, Velocity 4, Horizontal 2, Vertical 3, registered
// in that order; nothing when it exists.
void register_orientation_enum();

// Once: the default camera at the origin looking along +Z, made the current camera. Then the
// orientation enum as above.
void init_statics();
// Null before init_statics.
cam::Camera* default_camera();

// The camera particle systems orient themselves to in the current view.
void set_view_camera(cam::Camera* camera);
cam::Camera* view_camera();

} // namespace ps
