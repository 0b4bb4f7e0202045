#pragma once
// A lighting preset of the deferred render pipeline: colour look-up table, fog, ambient, two directional
// lights, shading levels, shadow, ambient occlusion, chromatic offset and the filmic tone-map curve.
// Colours are packed with red in the lowest byte and alpha in the top one.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

namespace lighting {

struct NearPlane {
  float distance = 10.0f;
  uint32_t color = 0xFFFFFFFFu;
  DA_DESCRIBED(NearPlane);
};

struct FarPlane {
  float distance = 30.0f;
  uint32_t color = 0xFF000000u;
  DA_DESCRIBED(FarPlane);
};

struct Fog {
  float x_near = 10.0f;
  float x_far = 50.0f;
  float y_near = 10.0f;
  float y_bottom = -30.0f;
  float y_top = 50.0f;
  NearPlane near_plane;
  FarPlane far_plane;
  DA_DESCRIBED(Fog);
};

struct Ambient {
  float intensity = 0.15f;
  DA_DESCRIBED(Ambient);
};

// The two lights' directions share the described name "direction" and differ only in their defaults.
struct PrimaryDirection {
  float x = 0.0f, y = -1.0f, z = 0.0f;
  DA_DESCRIBED(PrimaryDirection);
};

struct SecondaryDirection {
  float x = 0.0f, y = 0.0f, z = 1.0f;
  DA_DESCRIBED(SecondaryDirection);
};

struct PrimaryLight {
  float intensity = 1.0f;
  PrimaryDirection direction;
  DA_DESCRIBED(PrimaryLight);
};

struct SecondaryLight {
  float intensity = 0.0f;
  SecondaryDirection direction;
  DA_DESCRIBED(SecondaryLight);
};

struct Shading {
  float cool_level = 0.3f;
  float warm_level = 0.7f;
  float sky_brightness = 1.0f;
  DA_DESCRIBED(Shading);
};

struct CasterDirection {
  float x = 0.0f, y = 0.0f, z = 1.0f;
  DA_DESCRIBED(CasterDirection);
};

struct CasterOffset {
  float x = 0.0f, y = 0.0f, z = 1.0f;
  DA_DESCRIBED(CasterOffset);
};

struct Shadow {
  float opacity = 1.0f;
  float variance_threshold = 0.0005f;
  float bleeding_threshold = 0.1f;
  CasterDirection caster_direction;
  CasterOffset caster_offset;
  DA_DESCRIBED(Shadow);
};

struct Ssao {
  float radius_near = 0.025f;
  float radius_far = 0.0011f;
  float depth_diff_min = 0.001f;
  float depth_diff_max = 5.0f;
  float normal_cos_min = 0.0f;
  float normal_cos_max = 0.5f;
  uint32_t color = 0xFF000000u;
  DA_DESCRIBED(Ssao);
};

struct ChromaOffset {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  DA_DESCRIBED(ChromaOffset);
};

// Parameters A to F and W of the filmic curve.
struct Tonemap {
  float shoulder_strength = 0.22f;  // A
  float linear_strength = 0.3f;     // B
  float linear_angle = 0.1f;        // C
  float toe_strength = 0.2f;        // D
  float toe_numerator = 0.01f;      // E
  float toe_denominator = 0.3f;     // F
  float linear_white_point = 11.2f; // W
  DA_DESCRIBED(Tonemap);
};

// f(x) = (x(Ax + CB) + DE) / (x(Ax + B) + DF) - E/F
float tonemap_curve(const Tonemap& t, float x);
// The tone-mapped value f(x) / f(W): 0 maps to 0 and W to 1.
float tonemap(const Tonemap& t, float x);

} // namespace lighting

struct qw_Lighting : da::Described<qw_Lighting> {
  FixedName color_lut{"lut32-neutral"};
  lighting::Fog fog;
  lighting::Ambient ambient;
  lighting::PrimaryLight primary_light;
  lighting::SecondaryLight secondary_light;
  lighting::Shading shading;
  lighting::Shadow shadow;
  lighting::Ssao ssao;
  lighting::ChromaOffset chroma_offset;
  lighting::Tonemap tonemap;
  DA_DESCRIBED(qw_Lighting);
};
