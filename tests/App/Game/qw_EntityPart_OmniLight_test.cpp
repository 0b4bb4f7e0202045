// Omni-light parts on the render device with the content's "rp.omni-light": the constants draw_all
// writes, the shimmer's walk, what is not drawn, the pixels the pass adds over a flat surface, and the
// lights of the keys the key spawner puts out.
#include "App/Game/qw_EntityPart_OmniLight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Game/g_Entity.h"
#include "App/Data/vexil_Level.h"
#include "tests/App/Entities/qw_BehaviourFixture.h"
#include "tests/App/Game/qw_DeferredPartsFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

using game::Handle;
using OmniLight = qw::EntityPart::OmniLight;

void register_light_material()
{
  support::install_content_shaders({"gbuffer.slh", "rp-omni-light.vs.sl", "rp-omni-light.fs.sl"});
  // Materials outlive the packages and cases: registered once for the binary.
  static bool material = [] {
    EXPECT_NE(support::register_material_text(support::content_file("materials/rp.omni-light.tc"), "rp.omni-light"),
              nullptr);
    return true;
  }();
  (void)material;
}

std::vector<float> light_value(Handle part, const char* name, uint32_t floats)
{
  return support::renderable_prop(OmniLight::instance(part)->_renderable, name, floats);
}

std::vector<float> shared_value(Handle part, const char* name, uint32_t floats)
{
  return support::pass_prop_value(*OmniLight::instance(part)->_renderable.variant()->get_pass(0), name, floats);
}

class OmniLights : public qwdeferred::DeferredPartsTest {
protected:
  void SetUp() override
  {
    DeferredPartsTest::SetUp();
    register_light_material();
    _depth = qwdeferred::flat_depth_texture(4, 10.0f);
    OmniLight::set_depth(_depth);
    world.start({OmniLight::get_part_class()});
  }
  void TearDown() override
  {
    world.stop();
    OmniLight::set_depth(rhi::InvalidHandle);
    if (_depth != rhi::InvalidHandle) rhi::destroy_texture(_depth);
    DeferredPartsTest::TearDown();
  }
  Handle spawn_light(const std::string& members = "", const Matrix4& at = Matrix4(), Handle* entity = nullptr)
  {
    return world.spawn_part("qw.OmniLight", members, entity, at);
  }
  uint32_t draw(uint32_t gw = 2048, uint32_t gh = 1024, uint32_t vw = 1280, uint32_t vh = 720)
  {
    return record(&OmniLight::draw_all, gw, gh, vw, vh);
  }
  static void update(float dt) { OmniLight::get_part_class()->update(dt); }

  rhi::Handle _depth = rhi::InvalidHandle;
};

TEST_F(OmniLights, DefaultsAndTheirConstants)
{
  const Handle part = spawn_light("", Matrix4::translation_matrix(Vector3{3, 4, 5}));
  ASSERT_NE(part, game::InvalidHandle);
  qw::OmniLightPart_inst* p = OmniLight::instance(part);
  ASSERT_TRUE(p->_renderable.is_assigned());
  EXPECT_NE(p->_renderable.pass(0).packet.texture_set, rhi::InvalidHandle);
  EXPECT_EQ(p->_renderable.pass(0).packet.cull_mode, 1u);

  ASSERT_EQ(draw(), 1u);
  EXPECT_TRUE(support::floats_near(light_value(part, "Radius", 1), {10.0f}));
  EXPECT_TRUE(support::floats_near(light_value(part, "RadiusD", 1), {10.0f / 1500.0f}, 1e-7f));
  EXPECT_TRUE(support::floats_near(light_value(part, "Color", 4), {1, 1, 1, 1}));
  // A billboard at the light facing the camera: the camera's right, up and forward axes.
  Matrix4 world;
  make_basis(&world, camera.dir(), camera.up());
  world.set_translation(Vector3{3, 4, 5});
  EXPECT_TRUE(support::floats_near(light_value(part, "World", 16), qwdeferred::matrix_floats(world)));
  const Vector3 z = world.column(2), y = world.column(1);
  EXPECT_NEAR(z.dot(camera.dir()), 1.0f, 1e-5f);
  EXPECT_NEAR(y.dot(camera.dir()), 0.0f, 1e-5f);
  // The three shared ones, once for all lights.
  EXPECT_TRUE(support::floats_near(shared_value(part, "TexcoordScale", 2), {0.625f, 0.703125f}));
  EXPECT_TRUE(support::floats_near(shared_value(part, "View", 16), qwdeferred::matrix_floats(camera.get_view())));
  EXPECT_TRUE(support::floats_near(shared_value(part, "ViewProj", 16), qwdeferred::matrix_floats(camera.projection() * camera.get_view()),
                                   1e-3f));

  support::CaptureLog log;
  OmniLight::get_part_class()->dump(part, 2);
  EXPECT_TRUE(log.contains("  radius : 10.00\n")) << log.text();
}

TEST_F(OmniLights, ColourTimesIntensityAndTheSetters)
{
  struct Case {
    float color[4];
    float intensity;
    std::vector<float> want;
  };
  const Case cases[] = {
      {{0.6f, 0.3f, 0.1f, 1.0f}, 2.0f, {1.0f, 0.6f, 0.2f, 1.0f}},
      // Within a thousandth of the bounds a channel passes unchanged.
      {{1.0005f, 0.5f, -0.0005f, 1.0f}, 1.0f, {1.0005f, 0.5f, -0.0005f, 1.0f}},
      {{1.001f, -0.001f, 0.25f, 0.5f}, 1.0f, {1.0f, 0.0f, 0.25f, 0.5f}},
      {{0.5f, 0.5f, 0.5f, 0.5f}, -1.0f, {0, 0, 0, 0}},
  };
  const Handle part = spawn_light("color = #FF000080");
  ASSERT_EQ(draw(), 1u);
  // Red in the lowest byte.
  EXPECT_TRUE(support::floats_near(light_value(part, "Color", 4), {1, 0, 0, 128.0f / 255.0f}));
  for (const Case& c : cases) {
    OmniLight::set_color(part, c.color[0], c.color[1], c.color[2], c.color[3]);
    OmniLight::set_intensity(part, c.intensity);
    ASSERT_EQ(draw(), 1u);
    EXPECT_TRUE(support::floats_near(light_value(part, "Color", 4), c.want, 1e-6f)) << c.intensity;
  }
  OmniLight::set_radius(part, 15.0f);
  ASSERT_EQ(draw(), 1u);
  EXPECT_TRUE(support::floats_near(light_value(part, "Radius", 1), {15.0f}));
  EXPECT_TRUE(support::floats_near(light_value(part, "RadiusD", 1), {10.0f / 1500.0f}, 1e-7f));
}

TEST_F(OmniLights, AShimmerEasesBetweenTargetsDrawnInItsOrder)
{
  const Handle part = spawn_light("radius = 10 ; intensity = 1 ; shimmering { is_enabled = yes ; radius_deviation = 2 ; "
                                  "radius_period = 1 ; intensity_deviation = 0.5 ; intensity_period = 0.5 }");
  qw::OmniLightPart_inst* p = OmniLight::instance(part);
  // The first update ends both transitions at once: the radius draws duration then target, then the
  // intensity does the same, from the one shared generator.
  Random ref = OmniLight::random();
  update(0.01f);
  const float rd = ref.rand_float(0.2f) + 1.0f, rt = ref.rand_float(4.0f) + 8.0f;
  const float id = ref.rand_float(0.1f) + 0.5f, it = ref.rand_float(1.0f) + 0.5f;
  EXPECT_FLOAT_EQ(p->_radius_shimmer.duration, rd);
  EXPECT_FLOAT_EQ(p->_radius_shimmer.target, rt);
  EXPECT_FLOAT_EQ(p->_intensity_shimmer.duration, id);
  EXPECT_FLOAT_EQ(p->_intensity_shimmer.target, it);
  EXPECT_FLOAT_EQ(p->_radius, 10.0f);

  // Half-way through a transition the radius has covered a quarter of the way.
  const float start = p->_radius_shimmer.start, target = p->_radius_shimmer.target;
  update(p->_radius_shimmer.duration * 0.5f);
  EXPECT_NEAR(p->_radius, start + 0.25f * (target - start), 1e-4f);

  // A thousand frames: every transition lasts [1, 1.2) and aims into [8, 12); the radius stays between
  // its targets.
  uint32_t transitions = 0;
  float last_duration = p->_radius_shimmer.duration;
  for (int i = 0; i < 1000; ++i) {
    update(0.05f);
    const qw::OmniLightPart_inst::Shimmer& s = p->_radius_shimmer;
    if (s.time == 0.0f || s.duration != last_duration) ++transitions;
    last_duration = s.duration;
    ASSERT_GE(s.duration, 1.0f);
    ASSERT_LT(s.duration, 1.2f);
    ASSERT_GE(s.target, 8.0f);
    ASSERT_LT(s.target, 12.0f);
    ASSERT_GE(p->_radius, 8.0f);
    ASSERT_LT(p->_radius, 12.0f);
    ASSERT_GE(p->_intensity, 0.5f);
    ASSERT_LT(p->_intensity, 1.5f);
  }
  // 50 seconds of transitions of 1 to 1.2 seconds.
  EXPECT_GE(transitions, 41u);
  EXPECT_LE(transitions, 51u);
}

TEST_F(OmniLights, ZeroPeriodsEndATransitionEveryFrame)
{
  // No deviation: the described values, whatever the setters said.
  const Handle still = spawn_light("radius = 7 ; intensity = 3 ; shimmering { is_enabled = yes }");
  // A deviation: each frame takes the target the frame before drew.
  const Handle jumpy = spawn_light("radius = 7 ; shimmering { is_enabled = yes ; radius_deviation = 1 }");
  // No shimmer: the setters hold.
  const Handle plain = spawn_light("radius = 7");
  OmniLight::set_radius(still, 1.0f);
  OmniLight::set_intensity(still, 0.1f);
  OmniLight::set_radius(plain, 2.0f);
  float drawn_before = 7.0f;
  for (int i = 0; i < 20; ++i) {
    update(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(OmniLight::instance(still)->_radius, 7.0f);
    EXPECT_FLOAT_EQ(OmniLight::instance(still)->_intensity, 3.0f);
    EXPECT_FLOAT_EQ(OmniLight::instance(jumpy)->_radius, drawn_before);
    drawn_before = OmniLight::instance(jumpy)->_radius_shimmer.target;
    EXPECT_GE(drawn_before, 6.0f);
    EXPECT_LT(drawn_before, 8.0f);
  }
  EXPECT_FLOAT_EQ(OmniLight::instance(plain)->_radius, 2.0f);
}

TEST_F(OmniLights, WhatIsNotDrawn)
{
  // No live light: nothing recorded, no shared constant touched.
  const Handle first = spawn_light();
  ASSERT_EQ(draw(), 1u);
  viz3::MaterialVariant* variant = OmniLight::instance(first)->_renderable.variant();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  EXPECT_EQ(draw(1024, 1024, 512, 512), 0u);
  EXPECT_TRUE(support::floats_near(support::pass_prop_value(*variant->get_pass(0), "TexcoordScale", 2), {0.625f, 0.703125f}));

  // A light made before the depth exists is not drawn; setting the depth rebinds it.
  OmniLight::set_depth(rhi::InvalidHandle);
  const Handle early = spawn_light();
  ASSERT_NE(early, game::InvalidHandle);
  EXPECT_EQ(OmniLight::instance(early)->_renderable.pass(0).packet.texture_set, rhi::InvalidHandle);
  EXPECT_EQ(draw(), 0u);
  OmniLight::set_depth(_depth);
  EXPECT_NE(OmniLight::instance(early)->_renderable.pass(0).packet.texture_set, rhi::InvalidHandle);
  EXPECT_EQ(draw(), 1u);
}

TEST_F(OmniLights, ADestroyedLightLeavesItsEntity)
{
  Handle entity = game::InvalidHandle;
  const Handle part = spawn_light("local_xform { offset { x = 1 ; y = 2 ; z = 3 } }",
                                  Matrix4::translation_matrix(Vector3{10, 0, 0}), &entity);
  qw::OmniLightPart_inst* p = OmniLight::instance(part);
  EXPECT_EQ(p->_node.get_world_xform().translation(), (Vector3{11, 2, 3}));
  Node3D* entity_node = p->_node._parent;
  ASSERT_NE(entity_node, nullptr);
  const uint32_t children = entity_node->_children.count();
  ASSERT_TRUE(game::Entity::remove_part(entity, part));
  EXPECT_EQ(p->_node._parent, nullptr);
  EXPECT_EQ(entity_node->_children.count(), children - 1);
  for (uint32_t i = 0; i < entity_node->_children.count(); ++i) EXPECT_NE(entity_node->_children[i], &p->_node);
}

class OmniLightPixels : public OmniLights {
protected:
  static constexpr uint32_t Side = qwdeferred::FlatSurface::Side;
  void SetUp() override
  {
    OmniLights::SetUp();
    _surface.start(camera);
    ASSERT_NE(_surface.depth, rhi::InvalidHandle);
    OmniLight::set_depth(_surface.depth);
  }
  void TearDown() override
  {
    OmniLight::set_depth(rhi::InvalidHandle);
    _surface.stop();
    OmniLights::TearDown();
  }
  gpu::test::Image frame() { return _surface.frame(&OmniLight::draw_all, camera, 0.0f); }
  // The red level of the pixel where a point of the surface shows.
  uint32_t red_at(const gpu::test::Image& img, const Vector3& p)
  {
    Vector2 px;
    camera.project(p, int32_t(Side), int32_t(Side), &px);
    return (img.at(uint32_t(px.x), uint32_t(px.y)) >> 16) & 0xFFu;
  }
  ::testing::AssertionResult dark_beyond(const gpu::test::Image& img, const Vector3& centre, float radius)
  {
    for (float a = 0.0f; a < 6.28f; a += 0.3f) {
      const Vector3 p = centre + Vector3{std::cos(a), std::sin(a), 0} * (radius + 0.15f);
      if (red_at(img, p) != 0) {
        gpu::test::save_png(img, "omni-light-beyond");
        return ::testing::AssertionFailure() << "lit at angle " << a << ": " << red_at(img, p);
      }
    }
    return ::testing::AssertionSuccess();
  }
  qwdeferred::FlatSurface _surface;
};

TEST_F(OmniLightPixels, ALightBrightensTheSurfaceWithinItsRadiusOnly)
{
  Handle entity = game::InvalidHandle;
  const Handle light = spawn_light("radius = 3 ; color = #666666FF", Matrix4::translation_matrix(Vector3{0, 0, 10}), &entity);
  ASSERT_NE(light, game::InvalidHandle);
  gpu::test::Image img = frame();
  const uint32_t centre = red_at(img, {0, 0, 10}), half = red_at(img, {1.5f, 0, 10});
  // 0.4 at the centre, a quarter of it half-way out.
  EXPECT_NEAR(centre, 102u, 3u);
  EXPECT_NEAR(half, 26u, 3u);
  EXPECT_TRUE(dark_beyond(img, {0, 0, 10}, 3.0f));
  EXPECT_EQ(img.at(2, 2) & 0xFFFFFFu, 0u);

  // Twice as bright at intensity 2; it follows its node.
  OmniLight::set_intensity(light, 2.0f);
  game::Entity::set_position(entity, 1.0f, -1.0f, 10.0f);
  img = frame();
  EXPECT_NEAR(red_at(img, {1, -1, 10}), 204u, 4u);
  EXPECT_TRUE(dark_beyond(img, {1, -1, 10}, 3.0f));

  // A light behind the surface lights the disc its sphere cuts from it: radius 4 at 2.4 behind, 3.2.
  game::Entity::set_position(entity, 0.0f, 0.0f, 12.4f);
  OmniLight::set_radius(light, 4.0f);
  img = frame();
  EXPECT_GT(red_at(img, {0, 0, 10}), 0u);
  EXPECT_TRUE(dark_beyond(img, {0, 0, 10}, 3.2f));
}

TEST_F(OmniLightPixels, ALightAroundTheEyeStillLightsWhatItReaches)
{
  // The sphere holds the camera: surface points within 12 of (0, 0, 1) lie within 7.94 of the centre.
  spawn_light("radius = 12 ; color = #FFFFFFFF", Matrix4::translation_matrix(Vector3{0, 0, 1}));
  const gpu::test::Image img = frame();
  EXPECT_GT(red_at(img, {0, 0, 10}), 0u);
  EXPECT_GT(red_at(img, {5, 0, 10}), 0u);
  // Wholly behind the eye: nothing.
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  spawn_light("radius = 3", Matrix4::translation_matrix(Vector3{0, 0, -5}));
  const gpu::test::Image behind = frame();
  EXPECT_EQ(red_at(behind, {0, 0, 10}), 0u);
}

} // namespace

// The key spawner lights the keys it puts out through the setters the game hands it.
namespace qwbehave {
namespace {

class KeyLights : public BehaviourWorld {
protected:
  void SetUp() override
  {
    BehaviourWorld::SetUp();
    register_light_material();
    _depth = qwdeferred::flat_depth_texture(4, 10.0f);
    OmniLight::set_depth(_depth);
    game::Entity::register_part_class(OmniLight::get_part_class());
    qw::KeyLightSetters s;
    s.set_radius = &OmniLight::set_radius;
    s.set_intensity = &OmniLight::set_intensity;
    s.set_color = &OmniLight::set_color;
    qw::set_key_light_setters(s);
    ASSERT_NO_FATAL_FAILURE(lay_floor());
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    qw::set_key_light_setters({});
    OmniLight::set_depth(rhi::InvalidHandle);
    if (_depth != rhi::InvalidHandle) rhi::destroy_texture(_depth);
    BehaviourWorld::TearDown();
  }
  // One key spawner acting once (the keys before it gone); the light of the key it put out.
  const qw::OmniLightPart_inst* key_light()
  {
    for (Handle k : live_of_type("Key")) game::Entity::destroy(k);
    game::Entity::update(0.0f);
    const Handle m = marker("qw.KeySpawner", "", Matrix4::translation_matrix(Vector3(0, 3, 400)));
    still_frame();
    game::Entity::destroy(m);
    const std::vector<Handle> keys = live_of_type("Key");
    EXPECT_EQ(keys.size(), 1u);
    return keys.size() == 1 ? OmniLight::instance(part_of_class(keys[0], "qw.OmniLight")) : nullptr;
  }
  static uint32_t seed_for_chance(bool wanted)
  {
    for (uint32_t s = 1;; ++s) {
      Random r(s);
      if (r.chance(0.5f) == wanted) return s;
    }
  }
  rhi::Handle _depth = rhi::InvalidHandle;
};

TEST_F(KeyLights, ZoneKeysGetRadiusAndIntensityOtherDecoysTheirColour)
{
  ASSERT_TRUE(prototype("Key", R"(part { type = "Billboard" ; id = "bb" ; image = "celestial.z" }
      part { type = "qw.OmniLight" ; id = "glow" ; radius = 5 ; intensity = 1 ; color = #00FF00FF })"));
  qw::KeyWord::set("ab");
  const float prototype_colour[4] = {0, 1, 0, 1};
  struct Case {
    int32_t mode;
    bool real;
    float radius, intensity;
    const float* color;
  };
  const float decoy[4] = {222.0f / 255.0f, 31.0f / 255.0f, 111.0f / 255.0f, 1.0f};
  const Case cases[] = {
      {3, true, 15.0f, 0.4f, prototype_colour},
      {3, false, 15.0f, 0.2f, prototype_colour},
      {0, true, 5.0f, 1.0f, prototype_colour},
      {0, false, 5.0f, 1.0f, decoy},
  };
  for (const Case& c : cases) {
    qw::set_game_mode(c.mode);
    qw::reset_behaviour_state();
    qw::key_generator_a().seed(seed_for_chance(c.real));
    const qw::OmniLightPart_inst* light = key_light();
    ASSERT_NE(light, nullptr) << c.mode << " " << c.real;
    EXPECT_FLOAT_EQ(light->_radius, c.radius) << c.mode << " " << c.real;
    EXPECT_FLOAT_EQ(light->_intensity, c.intensity) << c.mode << " " << c.real;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(light->_color[k], c.color[k], 1e-6f) << c.mode << " " << c.real << " " << k;
  }
}

TEST_F(KeyLights, WithoutTheSettersTheDescribedLightStays)
{
  ASSERT_TRUE(prototype("Key", R"(part { type = "Billboard" ; id = "bb" ; image = "celestial.z" }
      part { type = "qw.OmniLight" ; id = "glow" ; radius = 5 })"));
  qw::set_game_mode(3);
  qw::set_key_light_setters({});
  const qw::OmniLightPart_inst* light = key_light();
  ASSERT_NE(light, nullptr);
  EXPECT_FLOAT_EQ(light->_radius, 5.0f);
  EXPECT_FLOAT_EQ(light->_intensity, 1.0f);
}

} // namespace
} // namespace qwbehave
