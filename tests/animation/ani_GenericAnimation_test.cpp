/*
 * Text animations are followed from files in a temporary directory to the values a player writes.
 * The module creates the table that loaded animations are entered in, keyed by the hash of a uid
 * or of a path. A player is given an animation with set_data, ties channel names to slots of its
 * value array with bind, and then fills those slots in rewind and update, in that order. Several
 * tests change the table or the animation underneath a bound player, which must then leave its
 * values alone until it is set again.
 */
#include "animation/ani_GenericAnimation.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/core_Hash.h"
#include "animation/ani_AnimationModule.h"
#include "animation/ani_Clip.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

using ani2::GenericAnimation;
using ani2::GenericAnimationPlayer;
using ani2::ParamBinding;
using support::CaptureLog;

// A float1 channel with linear keys (time, value) in the text form.
std::string float1_channel(const std::string& name, std::initializer_list<std::pair<float, float>> keys)
{
  // Only val_0 is written, as a float1 key has a single value. The name goes in unescaped, so it
  // must not contain a quote.
  std::string s = "channel { name = \"" + name + "\" data_type = \"float1\" interp_type = \"linear\"";
  for (const auto& k : keys)
    s += " key { type = \"linear\" time = " + std::to_string(k.first) + " val_0 = " + std::to_string(k.second) + " }";
  return s + " }";
}

// The temporary directory is set up before the module and removed after it, so the module lives
// wholly inside it. Each test starts with the table of a newly initialized module.
class GenericAnimationTest : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    InTempDirTest::SetUp();
    ASSERT_TRUE(module.initialize(nullptr));
  }
  void TearDown() override
  {
    module.uninitialize();
    InTempDirTest::TearDown();
  }
  void write(const std::string& path, const std::string& body) { tmp.write(path, body); }

  ani2::AnimationModule module;
};

TEST_F(GenericAnimationTest, UidAndPathHashes)
{
  // Of the four files two can be entered: spin under its uid and bob, which has no uid, under its
  // path. The other two fail in different ways, each with its own message.
  write("config/entity/spin.tcs", "channel_set { uid = \"fx_spin\" " + float1_channel("angle", {{0, 0}, {1, 1}}) + " }");
  write("config/entity/bob.tcs", "channel_set { " + float1_channel("height", {{0, 0}}) + " }");
  write("config/entity/broken.tcs", "channel_set { }");
  write("config/entity/other.tcs", "something { }");
  CaptureLog log;
  GenericAnimation::cache_all("config/entity/*.tcs");
  EXPECT_EQ(GenericAnimation::table_count(), 2u);
  GenericAnimation* spin = GenericAnimation::find_hash(calc_hash("fx_spin"));
  ASSERT_NE(spin, nullptr);
  EXPECT_STREQ(spin->name().c_str(), "fx_spin");
  // A file with a uid is entered by cache_all under that uid alone, so its path finds nothing yet.
  EXPECT_EQ(GenericAnimation::find_hash(calc_hash("config/entity/spin.tcs")), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Note, "ani2.GenericAnimation",
                           "cached \"fx_spin\" animation (config/entity/spin.tcs)\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.GenericAnimation",
                           "invalid file-format \"config/entity/broken.tcs\" (no channel nodes)\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.GenericAnimation",
                           "invalid file-format \"config/entity/other.tcs\" (missing channel_set root-node)\n"));
  ASSERT_NE(GenericAnimation::find_hash(calc_hash("config/entity/bob.tcs")), nullptr);

  // find enters a file under the hash of the name asked for, even when the file has a uid.
  GenericAnimation* by_path = GenericAnimation::find("config/entity/spin.tcs");
  ASSERT_NE(by_path, nullptr);
  // The same file is now in the table twice, as two separate objects under two keys.
  EXPECT_NE(by_path, spin);
  EXPECT_EQ(GenericAnimation::find_hash(calc_hash("config/entity/spin.tcs")), by_path);
  EXPECT_TRUE(log.contains(LogLevel::Note, "ani2.GenericAnimation", "loaded \"config/entity/spin.tcs\" animation\n"));
  EXPECT_EQ(GenericAnimation::find("config/entity/spin.tcs"), by_path);

  // A missing file is logged as a note, not as an error like the malformed ones above.
  EXPECT_EQ(GenericAnimation::find("config/entity/missing.tcs"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Note, "ani2.GenericAnimation",
                           "animation \"config/entity/missing.tcs\" not found\n"));

  // Caching again finds every key taken: the new copies are freed with a warning, the old ones stay.
  log.clear();
  GenericAnimation::cache_all("config/entity/*.tcs");
  EXPECT_EQ(GenericAnimation::find_hash(calc_hash("fx_spin")), spin);
  // The two drops are fx_spin and the path of bob.tcs. The malformed files fail before they reach
  // the table.
  EXPECT_EQ(log.count("is already in the table, dropped"), 2u) << log.text();

  // Caching again after an edit re-reads the entered object (a new generation for its players) and
  // enters a file that is new; nothing is dropped.
  const uint32_t generation = spin->generation();
  write("config/entity/spin.tcs", "channel_set { uid = \"fx_spin\" " + float1_channel("angle", {{0, 7}}) + " }");
  write("config/entity/late.tcs", "channel_set { uid = \"fx_late\" " + float1_channel("v", {{0, 1}}) + " }");
  log.clear();
  GenericAnimation::recache_all("config/entity/*.tcs");
  EXPECT_EQ(GenericAnimation::find_hash(calc_hash("fx_spin")), spin);
  EXPECT_NE(spin->generation(), generation);
  EXPECT_NE(GenericAnimation::find_hash(calc_hash("fx_late")), nullptr);
  EXPECT_EQ(log.count("is already in the table, dropped"), 0u) << log.text();
  EXPECT_TRUE(log.contains(LogLevel::Note, "ani2.GenericAnimation", "re-read \"fx_spin\" animation (config/entity/spin.tcs)\n"));
}

TEST_F(GenericAnimationTest, AFullTableFreesWhatItCannotEnter)
{
  // Three files more than the table holds, so exactly three must be dropped, each with its own
  // message.
  const uint32_t n = GenericAnimation::TableSize + 3;
  for (uint32_t i = 0; i < n; ++i)
    write("fx/a" + std::to_string(i) + ".tcs", "channel_set { " + float1_channel("v", {{0, float(i)}}) + " }");
  CaptureLog log(3); // warnings, without a note per file
  GenericAnimation::cache_all("fx/*.tcs");
  EXPECT_EQ(GenericAnimation::table_count(), GenericAnimation::TableSize);
  EXPECT_EQ(log.count("animation table full"), 3u);
  write("extra.tcs", "channel_set { " + float1_channel("v", {{0, 1}}) + " }");
  // A null result from find can thus mean a full table as well as a missing or malformed file; the
  // log tells them apart.
  EXPECT_EQ(GenericAnimation::find("extra.tcs"), nullptr) << "loaded, but there is no room for it";
  EXPECT_EQ(log.count("animation table full, \"extra.tcs\" dropped"), 1u);
}

TEST_F(GenericAnimationTest, ABadChannelAbortsTheFile)
{
  write("a.tcs", "channel_set { " + float1_channel("ok", {{0, 1}}) +
                     " channel { name = \"bad\" data_type = \"float7\" interp_type = \"linear\" } }");
  CaptureLog log;
  // Channels count from 0, so the good one is channel[0] and the message names channel[1]. The
  // good channel is not kept on its own: the whole file is refused.
  EXPECT_EQ(GenericAnimation::find("a.tcs"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.Channel", "unknown data_type \"float7\"\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.GenericAnimation",
                           "failed to construct channel[1], aborting a.tcs loading\n"));
}

TEST_F(GenericAnimationTest, PlayerBindsRewindsAndUpdates)
{
  // "tilt" and "tilt_also" both write slot 1; the later channel wins. "long_name_here" keeps 11 characters.
  write("p.tcs", "channel_set { " + float1_channel("tilt", {{0, 0}, {2, 2}}) + " " +
                     float1_channel("tilt_also", {{0, 10}, {4, 30}}) + " " +
                     float1_channel("long_name_here", {{0, 5}, {1, 6}}) + " }");
  GenericAnimationPlayer p;
  ASSERT_TRUE(p.set_data("p.tcs"));
  // Each entry gives a channel name, the first slot, the number of values and their initial
  // values. "nothing" therefore puts 7 in slot 4 and 8 in slot 5.
  const ParamBinding b[] = {
      {"tilt", 1, 1, {-1, 0, 0, 0}},
      {"tilt_also", 1, 1, {-2, 0, 0, 0}},
      {"long_name_here", 2, 1, {-3, 0, 0, 0}}, // longer than a short name: never matches
      {"long_name_h", 3, 1, {-4, 0, 0, 0}},
      {"nothing", 4, 2, {7, 8, 0, 0}}, // unmatched: counts and keeps its initial values
  };
  ASSERT_TRUE(p.bind(5, b));
  // The count is the sum of the entry sizes, 1 + 1 + 1 + 1 + 2 = 6. Slot 0 belongs to no entry and
  // stays 0.
  EXPECT_EQ(p.values.count, 6u);
  EXPECT_EQ(p.values[0], 0.0f);
  // bind writes the initial values in entry order, so -2 replaces the -1 that "tilt" put in slot
  // 1.
  EXPECT_EQ(p.values[1], -2.0f);
  EXPECT_EQ(p.values[2], -3.0f);
  EXPECT_EQ(p.values[4], 7.0f);
  EXPECT_EQ(p.values[5], 8.0f);
  // The longest channel sets the duration: "tilt" ends at 2 and "tilt_also" at 4.
  EXPECT_EQ(p.duration(), 4.0f);

  p.rewind();
  // rewind writes the values at time 0 into the slots of matched channels. The channel's cut name
  // is "long_name_h", so slot 3 gets its 5 while slot 2 keeps the initial -3.
  EXPECT_EQ(p.values[1], 10.0f);
  EXPECT_EQ(p.values[2], -3.0f);
  EXPECT_EQ(p.values[3], 5.0f);
  p.update(1.0f);
  // A quarter of the way from 10 to 30 gives 10 + 20 * 1 / 4 = 15. Slot 3 has just reached its
  // last key.
  EXPECT_FLOAT_EQ(p.values[1], 15.0f);
  EXPECT_FLOAT_EQ(p.values[3], 6.0f);
  EXPECT_EQ(p.values[4], 7.0f);

  // Not looped: the time runs on and each channel holds its last value.
  p.update(10.0f);
  // The time is not clamped to the duration: 1 + 10 = 11, though the last key lies at 4.
  EXPECT_EQ(p.time(), 11.0f);
  EXPECT_FLOAT_EQ(p.values[1], 30.0f);

  // Looped: a step of several durations lands at the remainder, every channel restarted.
  p.rewind();
  p.set_looped(true);
  // The small step comes first so that the long one starts inside a pass and the remainder has to
  // include it.
  p.update(0.5f);
  p.update(13.0f); // 13.5 = 3 * 4 + 1.5
  EXPECT_FLOAT_EQ(p.time(), 1.5f);
  EXPECT_FLOAT_EQ(p.values[1], 10.0f + 20.0f * 1.5f / 4.0f);
  // All channels loop on the player's duration of 4, not on their own length. At 1.5 this one is
  // past its last key at 1 and holds 6 instead of starting over.
  EXPECT_FLOAT_EQ(p.values[3], 6.0f);
}

TEST_F(GenericAnimationTest, RefusedBindingsAndVanishedAnimations)
{
  write("r.tcs", "channel_set { " + float1_channel("a", {{0, 1}, {1, 2}}) + " " + float1_channel("b", {{0, 3}}) + " }");
  GenericAnimationPlayer p;
  ASSERT_TRUE(p.set_data("r.tcs"));
  const ParamBinding ok[] = {{"a", 0, 1, {9, 0, 0, 0}}, {"b", 1, 1, {0, 0, 0, 0}}};
  ASSERT_TRUE(p.bind(2, ok));
  p.rewind();
  EXPECT_EQ(p.values[0], 1.0f);

  // Eight entries of four values make 32, and the ninth brings the sum to 33, one too many.
  const ParamBinding many[] = {{"a", 0, 4, {}}, {"b", 4, 4, {}}, {"c", 8, 4, {}}, {"d", 12, 4, {}},
                               {"e", 16, 4, {}}, {"f", 20, 4, {}}, {"g", 24, 4, {}}, {"h", 28, 4, {}},
                               {"i", 32, 1, {}}};
  // Four entries of one value give slots 0 to 3, so the entry at slot 4 lies outside although slot
  // 3 is unused.
  const ParamBinding outside[] = {{"a", 0, 1, {}}, {"b", 1, 1, {}}, {"c", 2, 1, {}}, {"x", 4, 1, {}}};
  // The sum of 2 is fine here, but two values starting at slot 1 would need slot 2, past the end.
  const ParamBinding past[] = {{"a", 1, 2, {}}};
  // An entry carries at most four values, as many as its list of initial values holds.
  const ParamBinding wide[] = {{"a", 0, 5, {}}};
  const struct {
    const char* what;
    uint32_t count;
    const ParamBinding* b;
  } refusals[] = {{"33 values", 9, many}, {"slot 4 of 4", 4, outside}, {"slot 2 of 2", 1, past}, {"5 values", 1, wide}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    CaptureLog log;
    EXPECT_FALSE(p.bind(r.count, r.b));
    EXPECT_TRUE(log.contains(LogLevel::Error, "ani2.GenericAnimation", "nothing bound")) << log.text();
    // A refused bind must change nothing, so the count is still that of the two entries bound
    // before the loop.
    EXPECT_EQ(p.values.count, 2u) << "the earlier binding stays";
  }

  // The animation reloaded with fewer channels: the player does nothing until it is set again.
  write("r.tcs", "channel_set { " + float1_channel("a", {{0, 100}}) + " }");
  // The object in the table is loaded again in place, so the player still refers to the same
  // animation, but its play states belong to the old channels.
  ASSERT_TRUE(GenericAnimation::find("r.tcs")->load("r.tcs"));
  p.update(0.5f);
  p.rewind();
  // The new file would give 100 at time 0. The old 1 shows that neither update nor rewind wrote to
  // the slot.
  EXPECT_EQ(p.values[0], 1.0f);
  EXPECT_FALSE(p.bind(2, ok));
  ASSERT_TRUE(p.set_data("r.tcs"));
  ASSERT_TRUE(p.bind(2, ok));
  p.rewind();
  EXPECT_EQ(p.values[0], 100.0f);

  GenericAnimationPlayer none;
  // After a failed set_data the player is unbound, and rewind and update must accept that state
  // and do nothing.
  EXPECT_FALSE(none.set_data("absent.tcs"));
  EXPECT_FALSE(none.bound());
  none.rewind();
  none.update(1.0f);
  EXPECT_EQ(none.values.count, 0u);
}

TEST_F(GenericAnimationTest, ModuleLifecycle)
{
  EXPECT_STREQ(module.name(), "Animation");
  write("m.tcs", "channel_set { " + float1_channel("a", {{0, 1}}) + " }");
  GenericAnimationPlayer p;
  ASSERT_TRUE(p.set_data("m.tcs"));
  const ParamBinding b[] = {{"a", 0, 1, {0, 0, 0, 0}}};
  ASSERT_TRUE(p.bind(1, b));
  // Initializing the module also registers Clip, which the resource cache knows under the class
  // name "Animation2".
  EXPECT_NE(ResourceCache::instance().class_pool(calc_hash("Animation2")), nullptr);

  ASSERT_TRUE(module.uninitialize());
  EXPECT_FALSE(GenericAnimation::table_exists());
  EXPECT_EQ(ani2::Clip::pool(), nullptr);
  // The file is still on disk, but without a table there is nowhere to enter it, so find gives
  // null.
  EXPECT_EQ(GenericAnimation::find("m.tcs"), nullptr);
  p.update(1.0f); // the table is gone: nothing happens
  p.rewind();

  // The module can be initialized again after it was shut down. This second run is ended by
  // TearDown.
  ASSERT_TRUE(module.initialize(nullptr));
  EXPECT_TRUE(GenericAnimation::table_exists());
  EXPECT_EQ(GenericAnimation::table_count(), 0u) << "a fresh, empty table";
  EXPECT_NE(ani2::Clip::pool(), nullptr);
  p.update(1.0f); // the player's animation is not in the new table
  EXPECT_EQ(p.values[0], 0.0f);
  ASSERT_NE(GenericAnimation::find("m.tcs"), nullptr);
  p.rewind(); // a new animation under the old name is not the one the play states were made for
  // The file's key holds 1, so the 0 from bind shows that the reloaded animation was not played.
  EXPECT_EQ(p.values[0], 0.0f);
  EXPECT_EQ(p.data_name(), nullptr);
}

} // namespace
