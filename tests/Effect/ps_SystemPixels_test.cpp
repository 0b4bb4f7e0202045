// Particle systems drawn through the visual world on the back buffer, headless: where their particles
// land, how they blend, how Horizontal quads lie, and how host-space particles follow their node.
#include "Effect/ps_TypedSystem.h"

#include "tests/Effect/ps_SystemFixture.h"

namespace pspix {

using pstest::GlowSystem;

// A Glow that shoots one particle of a fixed colour (alpha from the emitter, the rest from the envelope) and size where its node is, living 10 s.
std::string pix_glow(const char* blending, const char* colour, float half_size, const char* extra = "")
{
  return std::string("particle_system { max_particle_count = 4; ") + extra + " texture { image = \"pt-white\"; blending = " +
         blending + " } point_emitter { single_shot = true; initial_particle_color = " + colour + "; particle_life_time { min = 10; max = 10 } particle_size { x = " +
         std::to_string(half_size) + "; y = " + std::to_string(half_size) + " } } color_envelope_3pt { duration = 10; initial_color = " +
         colour + "; peak_color = " + colour + "; final_color = " + colour + " } scale_envelope_2pt { duration = 10 } }";
}

class SystemPixels : public pstest::ParticleCase {
protected:
  void start(GlowSystem& s, const std::string& desc, const Vector3& at)
  {
    describe(s, desc);
    s.set_local_xform(Matrix4::translation_matrix(at));
    _scene->add(&s);
    s.set_active(true, 100000);
    s.update_ms(16);
  }
};

} // namespace pspix

using namespace pspix;

// One particle at a known point shows its colour at the pixel the camera projects the point to, and
// nothing far from it.
TEST_F(SystemPixels, GlowShowsItsColourWhereItIs)
{
  support::WorldFrame frame(64);
  GlowSystem s;
  start(s, pix_glow("Additive", "#FF8000FF", 0.25f), Vector3{1.5f, -1, 10});
  ASSERT_EQ(s.particle_count(), 1u);
  look(Vector3{0, 0, 0}, Vector3{0, 0, 10});
  const gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(Vector3{1.5f, -1, 10}, 0xFFFF8000), at(Vector3{-1.5f, 1, 10}, 0xFF000000)}, 2));
}

// An additive particle in front of a half-transparent one adds its light to what the alpha blend left;
// where it covers only the background it shows alone.
TEST_F(SystemPixels, AdditiveAddsOverAlpha)
{
  support::WorldFrame frame(64);
  GlowSystem alpha, additive;
  start(alpha, pix_glow("Alpha", "#FF000080", 0.5f), Vector3{0, 0, 12});
  start(additive, pix_glow("Additive", "#00FF00FF", 1.5f), Vector3{0, 0, 10});
  look(Vector3{0, 0, 0}, Vector3{0, 0, 10});
  const gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(Vector3{0, 0, 12}, 0xFF80FF00), at(Vector3{1.2f, 1.2f, 10}, 0xFF00FF00)}, 3));
}

// A Horizontal quad seen from above is a square of its size; from the side, at its height, it is edge
// on and covers nothing above or below its plane, where a camera-facing one would show.
TEST_F(SystemPixels, HorizontalQuadIsASquareFromAboveAndALineFromTheSide)
{
  support::WorldFrame frame(64);
  GlowSystem flat, facing;
  start(flat, pix_glow("Additive", "#FFFFFFFF", 1.0f, "particle_orientation = Horizontal;"), Vector3{0, 0, 0});
  _camera.set_position(Vector3{0, 10, 0});
  _camera.look_at(Vector3{0, 0, 1}, Vector3{0, 0, 0});
  gpu::test::Image img = frame.draw(_camera);
  std::vector<gpu::test::Probe> square;
  for (float x : {-0.8f, 0.0f, 0.8f})
    for (float z : {-0.8f, 0.0f, 0.8f}) square.push_back(at(Vector3{x, 0, z}, 0xFFFFFFFF));
  for (const Vector3& out : {Vector3{1.3f, 0, 0}, Vector3{-1.3f, 0, 0}, Vector3{0, 0, 1.3f}, Vector3{0, 0, -1.3f}})
    square.push_back(at(out, 0xFF000000));
  EXPECT_TRUE(gpu::test::pixels_match(img, square, 2));

  look(Vector3{10, 0, 0}, Vector3{0, 0, 0});
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(Vector3{0, 0.5f, 0}, 0xFF000000), at(Vector3{0, -0.5f, 0}, 0xFF000000)}, 2));
  // The same quad facing the camera covers those points.
  start(facing, pix_glow("Additive", "#FFFFFFFF", 1.0f), Vector3{0, 0, 0});
  img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img, {at(Vector3{0, 0.5f, 0}, 0xFFFFFFFF), at(Vector3{0, -0.5f, 0}, 0xFFFFFFFF)}, 2));
}

// Moved after their particle was born, a host-space system takes it along, a world-space one leaves it.
TEST_F(SystemPixels, HostSpaceParticlesMoveWithTheNode)
{
  support::WorldFrame frame(64);
  GlowSystem world, host;
  start(world, pix_glow("Additive", "#FF0000FF", 0.25f), Vector3{-1, 1, 10});
  start(host, pix_glow("Additive", "#00FF00FF", 0.25f, "host_space = true;"), Vector3{-1, -1, 10});
  world.set_local_xform(Matrix4::translation_matrix(Vector3{1, 1, 10}));
  host.set_local_xform(Matrix4::translation_matrix(Vector3{1, -1, 10}));
  world.update_ms(16);
  host.update_ms(16);
  look(Vector3{0, 0, 0}, Vector3{0, 0, 10});
  const gpu::test::Image img = frame.draw(_camera);
  EXPECT_TRUE(gpu::test::pixels_match(img,
                                      {at(Vector3{-1, 1, 10}, 0xFFFF0000), at(Vector3{1, 1, 10}, 0xFF000000),
                                       at(Vector3{1, -1, 10}, 0xFF00FF00), at(Vector3{-1, -1, 10}, 0xFF000000)},
                                      2));
}
