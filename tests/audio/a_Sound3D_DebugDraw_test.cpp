/*
 * Checks what a 3-D sound draws in the audio debug view by reading back the line vertices written
 * for the frame. A tone is packed in memory and loaded through the resource cache, the sound is
 * placed and drawn, and spheres turns the vertices back into radii and colours. The same sound is
 * drawn first idle and then playing, with a frame between the two so that their vertices do not
 * mix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Core/io_MemStream.h"
#include "audio/a_Sound3D.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "resources/rc_ResourceCache.h"
#include "tests/Engine/Render2D/dbg_DrawFixture.h"
#include "tools/pack/pack_AudioBuffer.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Tone.h"

namespace {

// Initialising a variable at namespace scope runs before the tests do, so the driver is chosen
// before SetUp opens OpenAL. The last argument overwrites a value already in the environment.
[[maybe_unused]] const int debug_draw_null_driver = setenv("ALSOFT_DRIVERS", "null", 1);

// The debug view of 3-D sounds through the real debug drawing layer on the render device, with the
// audio system on OpenAL's null driver.
class Sound3DDebugDraw : public dbg_test::DrawFrames {
protected:
  void SetUp() override
  {
    DrawFrames::SetUp();
    ResourceCache::instance().initialize();
    // The audio system must be up before the package is loaded, since its record becomes an audio
    // buffer.
    ASSERT_TRUE(AudioSystem::instance().initialize(nullptr));
    pack::AudioBufferData d;
    d.pcm = pack::sine_pcm16(440.0, 0.5, 44100, 1, 0.5);
    pack::PackageWriter w;
    w.add("AudioBuffer", "hum", pack::write_AudioBuffer(d), pack::AudioBufferVersion);
    bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(ResourceCache::instance().load_package_stream(s, "Hum"));
  }
  void TearDown() override
  {
    // The reverse of SetUp: the buffer and the sources go while the audio system still exists, and
    // the render side goes last.
    ResourceCache::instance().unload_package("Hum");
    AudioSourceManager::instance().release_all();
    AudioSystem::instance().uninitialize();
    DrawFrames::TearDown();
  }

  struct Drawn {
    float radius;
    uint32_t color;
  };
  // The spheres the frame holds so far: each 1800 points of one colour at one distance from `centre`.
  std::vector<Drawn> spheres(const Vector3& centre)
  {
    std::vector<dbg_test::PCVertex> v = written<dbg_test::PCVertex>(rhi::DbgDraw::Line3D);
    std::vector<Drawn> out;
    // Steps by whole spheres, so an incomplete group at the end is ignored. The first point of a
    // group sets the radius and colour the others must match.
    for (size_t first = 0; first + rhi::DbgDraw::SphereVertices <= v.size(); first += rhi::DbgDraw::SphereVertices) {
      const dbg_test::PCVertex& p = v[first];
      float r = std::sqrt((p.x - centre.x) * (p.x - centre.x) + (p.y - centre.y) * (p.y - centre.y) +
                          (p.z - centre.z) * (p.z - centre.z));
      // A stride of 61 tests 30 of the 1800 points, enough to cover the sphere without a check on
      // each vertex.
      for (size_t i = first; i < first + rhi::DbgDraw::SphereVertices; i += 61) {
        float dx = v[i].x - centre.x, dy = v[i].y - centre.y, dz = v[i].z - centre.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), r, r * 1e-4f);
        EXPECT_EQ(v[i].color, p.color);
      }
      out.push_back({r, p.color});
    }
    return out;
  }

  std::vector<uint8_t> bytes;
};

TEST_F(Sound3DDebugDraw, TheDistanceSpheresShowWhetherASourceIsHeld)
{
  a_Sound3D s;
  s._min_distance = 4.0f;
  s._max_distance = 150.0f;
  Matrix4 placed = Matrix4::translation_matrix(Vector3(10, 20, 30));
  s.set_transform(placed);
  Vector3 centre(10, 20, 30);

  s.draw_immediate(nullptr, 1);
  EXPECT_TRUE(spheres(centre).empty()) << "only the audio debug view draws";

  s.draw_immediate(nullptr, a_Sound3D::DebugDrawKind);
  std::vector<Drawn> idle = spheres(centre);
  ASSERT_EQ(idle.size(), 1u);
  // Without a source there is one sphere, at the maximum distance and in a dark red.
  EXPECT_NEAR(idle[0].radius, 150.0f, 0.01f);
  EXPECT_EQ(idle[0].color, 0xFF7F0000u);
  // Ends the frame so that the next draw starts with no spheres; otherwise the idle one would be
  // counted again.
  frame();

  ASSERT_TRUE(s.set_buffer("hum"));
  ASSERT_TRUE(s.play());
  s.draw_immediate(nullptr, a_Sound3D::DebugDrawKind);
  std::vector<Drawn> held = spheres(centre);
  // With a source the minimum distance is drawn too, and first, so the order of the two results is
  // fixed.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_NEAR(held[0].radius, 4.0f, 0.001f);
  EXPECT_EQ(held[0].color, 0xFFFF0000u);
  EXPECT_NEAR(held[1].radius, 150.0f, 0.01f);
  EXPECT_EQ(held[1].color, 0xFFFFFF00u);
  EXPECT_EQ(frame(), 1u) << "the spheres go out in the frame's one line packet";
  s.stop();
}

} // namespace
