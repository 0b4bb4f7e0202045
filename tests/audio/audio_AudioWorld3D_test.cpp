/*
 * Tests the 3-D audio world on a running audio system: the device settings it makes, the listener
 * it moves, and the AudioScene resources loaded beside it. The fixture starts the system before
 * the world, since the world cannot initialize without a device, and takes them down in the
 * reverse order. Listener results are read from the engine's own listener and in places from
 * OpenAL too, because the two use opposite z directions. Scenes are packed in memory, loaded
 * through the resource cache and looked up by name.
 */
#include <gtest/gtest.h>

#include <AL/al.h>

#include <string>

#include "Core/da_DataParser.h"
#include "Core/io_MemStream.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioListener.h"
#include "audio/audio_AudioScene.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "resources/rc_ResourceCache.h"
#include "tests/audio/audio_TestRig.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioScene.h"
#include "tools/pack/pack_PackageWriter.h"
#include "visual3d/cam_Camera.h"

namespace {

class WorldTest : public audio_test::AudioSystemTest {
protected:
  void TearDown() override
  {
    // Scenes are unloaded while the world and the device still exist. The check on the next line
    // is needed because a test may never have started the world, or may have stopped it already.
    for (const std::string& p : scene_packages) ResourceCache::instance().unload_package(p.c_str());
    if (AudioWorld3D::instance().initialized()) AudioWorld3D::instance().uninitialize();
    AudioSystemTest::TearDown();
  }
  // Starts the audio system and the world with that "AudioWorld3D" node text ("" for none).
  bool start_world(const std::string& world_text = "")
  {
    if (!start()) return false;
    const DataNode* node = nullptr;
    if (!world_text.empty()) {
      DataParser parser;
      EXPECT_TRUE(parser.parse_memory(world_text.data(), uint32_t(world_text.size()), world_tree,
                                      DataParser::FormatText, "world"));
      // The node belongs to world_tree, which is a member so that the node stays valid after this
      // function returns.
      node = world_tree.get_node("/AudioWorld3D");
    }
    // With no text the world gets a null node and falls back on its defaults, such as a master
    // gain of 1.
    return AudioWorld3D::instance().initialize(node);
  }
  bool load_scene(const char* package, const std::string& name, const std::string& payload, uint8_t version = 2)
  {
    pack::PackageWriter w;
    w.add("AudioScene", name, payload, version);
    // The stream reads straight from this buffer, so it has to live until the load below has
    // returned.
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    // Recorded before loading, so TearDown() also unloads a package whose load fails.
    scene_packages.push_back(package);
    return ResourceCache::instance().load_package_stream(s, package);
  }
  static AudioScene* scene(const char* name)
  {
    // The cast is unchecked and relies on the class name given to get(). A scene that is not found
    // comes back as null, which the tests for rejected packages depend on.
    return static_cast<AudioScene*>(ResourceCache::instance().get(FixedName("AudioScene"), HString(name)));
  }

  DataTree world_tree;
  std::vector<std::string> scene_packages;
};

TEST_F(WorldTest, SetsUpTheDeviceAndAListenerThatFacesForward)
{
  ASSERT_TRUE(start_world());
  AudioDevice* d = device();
  EXPECT_FLOAT_EQ(d->doppler_factor(), 1.0f);
  EXPECT_FLOAT_EQ(d->doppler_velocity(), 1.0f);
  EXPECT_FLOAT_EQ(d->speed_of_sound(), 343.3f);
  EXPECT_EQ(d->distance_model(), AudioDevice::ModelInverseClamped);
  EXPECT_FALSE(d->distance_model_disabled());
  Vector3 at, up;
  ASSERT_TRUE(d->listener()->orientation(&at, &up));
  EXPECT_EQ(at, Vector3(0, 0, 1));
  EXPECT_EQ(up, Vector3(0, 1, 0));
  float al_at[6] = {};
  alGetListenerfv(AL_ORIENTATION, al_at);
  // Forward is +z in the engine and -z in OpenAL, so (0, 0, 1) arrives there with z = -1. The
  // first three of the six floats are the "at" vector, the last three "up".
  EXPECT_EQ(al_at[2], -1.0f) << "z negated on the way into OpenAL";
}

TEST_F(WorldTest, MasterGainIsClampedWithTheVolumeTolerance)
{
  struct Case {
    const char* text;
    // Same tolerance as the system volumes: 1.0008 is kept, while 1.5 is cut to 1.
    float gain;
  } cases[] = {{"", 1.0f},
               {"AudioWorld3D { master_gain = 1.0008 }", 1.0008f},
               {"AudioWorld3D { master_gain = 1.5 }", 1.0f},
               {"AudioWorld3D { master_gain = 0.25 }", 0.25f}};
  for (const Case& c : cases) {
    ASSERT_TRUE(start_world(c.text)) << c.text;
    EXPECT_FLOAT_EQ(AudioWorld3D::instance().master_gain(), c.gain) << c.text;
    // Starts at a value no case expects, so a query that writes nothing fails the comparison.
    float al = -1.0f;
    alGetListenerf(AL_GAIN, &al);
    EXPECT_NEAR(al, c.gain, 1e-6f) << "the listener takes it as it is";
    // The world goes down before the system whose device it uses, and both must be down before the
    // next case starts them again.
    AudioWorld3D::instance().uninitialize();
    stop();
  }
}

TEST_F(WorldTest, TheListenerFollowsTheCameraWithoutAVelocityInOneMillisecond)
{
  ASSERT_TRUE(start_world());
  AudioWorld3D& w = AudioWorld3D::instance();
  ASSERT_TRUE(w.set_listener_at(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(5, 6, 7)));
  // The listener moves 10 units with no time elapsed between the calls. Dividing by that interval
  // would be meaningless, so the velocity has to stay zero.
  ASSERT_TRUE(w.set_listener_at(Vector3(10, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(5, 6, 7)));
  AudioListener* l = device()->listener();
  EXPECT_EQ(l->position(), Vector3(10, 0, 0));
  EXPECT_EQ(l->velocity(), Vector3(0, 0, 0)) << "both calls in the same millisecond";
  Vector3 at, up;
  ASSERT_TRUE(l->orientation(&at, &up));
  EXPECT_EQ(at, Vector3(1, 0, 0));
  EXPECT_EQ(w.reference_point(), Vector3(5, 6, 7));
}

TEST_F(WorldTest, TheListenerTakesTheCamerasPlaceAndAxes)
{
  ASSERT_TRUE(start_world());
  cam::Camera camera;
  // The first vector comes out as the listener's "at", the second as its "up" and the last as its
  // position.
  camera.set_axes(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(3, 4, 5));
  // The three numbers are the reference point, which is kept apart from the camera's position (3,
  // 4, 5).
  EXPECT_TRUE(AudioWorld3D::instance().set_listener(&camera, 1, 2, 3));
  AudioListener* l = device()->listener();
  EXPECT_EQ(l->position(), Vector3(3, 4, 5));
  Vector3 at, up;
  ASSERT_TRUE(l->orientation(&at, &up));
  EXPECT_EQ(at, Vector3(0, 0, -1));
  EXPECT_EQ(up, Vector3(0, 1, 0));
  EXPECT_EQ(AudioWorld3D::instance().reference_point(), Vector3(1, 2, 3));
  // A null camera counts as success and leaves the listener at its last place.
  EXPECT_TRUE(AudioWorld3D::instance().set_listener(nullptr, 0, 0, 0)) << "no camera: nothing to follow";
  EXPECT_EQ(l->position(), Vector3(3, 4, 5));
}

TEST_F(WorldTest, AudioScenesLoadTheirNamedRecords)
{
  ASSERT_TRUE(start_world());
  support::CaptureLog log;
  ASSERT_TRUE(load_scene("Empty", "empty", pack::write_AudioScene({})));
  AudioScene* e = scene("empty");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ambient_count(), 0u);
  EXPECT_EQ(e->ambient_sounds(), nullptr) << "no storage for no records";
  EXPECT_EQ(e->music_streams(), nullptr);
  // Drops what the load logged, so the dump can be compared as the whole text.
  log.clear();
  e->dump(0);
  EXPECT_EQ(log.text(), "  [AudioScene] \"empty\":\n    0 ambient-sounds:\n    0 music streams:\n");

  pack::AudioSceneDesc d;
  // The records differ in length, 32 and 3 bytes, so reading 'c' at index 2 of the second shows
  // that its data starts in the right place.
  d.ambient_sounds = {{"wind", std::string(32, '\x11')}, {"surf", "abc"}};
  d.music_streams = {{"harbour", std::string(48, '\x22')}};
  ASSERT_TRUE(load_scene("Coast", "coast", pack::write_AudioScene(d)));
  AudioScene* c = scene("coast");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->ambient_count(), 2u);
  ASSERT_EQ(c->music_count(), 1u);
  EXPECT_STREQ(c->ambient_sounds()[1].name, "surf");
  EXPECT_EQ(c->ambient_sounds()[1].data[2], 'c');
  EXPECT_EQ(c->music_streams()[0].data[47], 0x22);
  log.clear();
  c->dump(0);
  EXPECT_EQ(log.text(), "  [AudioScene] \"coast\":\n    2 ambient-sounds:\n    [000] wind\n    [001] surf\n"
                        "    1 music streams:\n    [000] harbour\n");

  log.clear();
  // The return value is ignored on purpose: the rejection is judged by the logged error and by the
  // scene not being found.
  load_scene("Old", "old", pack::write_AudioScene({}), 1);
  EXPECT_TRUE(log.contains(LogLevel::Error, "AudioScene",
                           "version mismatch in \"old\": need 2, got 1; package must be rebuilt\n"));
  EXPECT_EQ(scene("old"), nullptr);

  std::string cut = pack::write_AudioScene(d);
  // The counts were written for the full data, so after losing ten bytes they promise more than
  // the payload holds.
  cut.resize(cut.size() - 10);
  load_scene("Cut", "cut", cut);
  EXPECT_EQ(scene("cut"), nullptr) << "a music count larger than what follows";
}

TEST_F(WorldTest, WithoutADeviceTheWorldDoesNothing)
{
  // start() is never called here, so there is no device. Initializing fails, yet moving the
  // listener still reports success and an update must simply return.
  EXPECT_FALSE(AudioWorld3D::instance().initialize(nullptr));
  EXPECT_TRUE(AudioWorld3D::instance().set_listener_at(Vector3(1, 2, 3), Vector3(0, 0, 1), Vector3(0, 1, 0),
                                                       Vector3(0, 0, 0)));
  AudioWorld3D::instance().on_update(16.0f);
}

} // namespace
