/*
 * Checks how an AudioBufferSet picks among the variants stored under a semantic, how its records
 * are validated while a package loads, and which volume types the ambient sound and music enums
 * offer. The fixture packs a set named ship into an in-memory package, loads it through the shared
 * ResourceCache and makes one pick state. The set supplies the names, while the state carries the
 * draw seed and the record of recent picks, so several states can be compared on one set. The
 * cache outlives a test, so packages loaded through the fixture are noted and unloaded afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Core/da_Enum.h"
#include "audio/audio_AmbientVolumes.h"
#include "audio/audio_AudioBufferSet.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_AudioBufferSet.h"
#include "tools/pack/pack_PackageWriter.h"

namespace {

class BufferSetTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ResourceCache::instance().initialize();
    AudioBufferSet::register_class();
    // Entry order matters: the tests reach alarm as state index 2 and expect pass as [1] in the
    // dump. The pass and other entries both have five variants, so their draws can be compared.
    std::vector<pack::AudioBufferSetEntry> entries = {
        {"impact", 0, {"hit-a", "hit-b"}},
        {"pass", 0, {"p1", "p2", "p3", "p4", "p5"}},
        {"alarm", 0, {"alarm"}},
        {"other", 0, {"o1", "o2", "o3", "o4", "o5"}},
    };
    ASSERT_TRUE(load("Sets", {{"ship", pack::write_AudioBufferSet(entries)}}));
    set = AudioBufferSet::from_handle(AudioBufferSet::find_set_handle("ship"));
    ASSERT_NE(set, nullptr);
    state = AudioBufferSet::create_state(*set);
  }
  void TearDown() override
  {
    // Undoes SetUp in reverse: the state made from the set goes first, then the packages holding
    // the set, and the class registration last.
    AudioBufferSet::destroy_state(state);
    for (const std::string& p : packages) ResourceCache::instance().unload_package(p.c_str());
    AudioBufferSet::unregister_class();
  }
  bool load(const char* package, const std::vector<std::pair<std::string, std::string>>& records, uint8_t version = 1)
  {
    pack::PackageWriter w;
    for (const auto& r : records) w.add("AudioBufferSet", r.first, r.second, version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    // Noted before the load, so TearDown also unloads a package whose load failed.
    packages.push_back(package);
    return ResourceCache::instance().load_package_stream(s, package);
  }
  std::string pick(const char* semantic, AudioBufferSet::State* st = nullptr)
  {
    // The hash and the plain name must belong to the same semantic; the name is what appears in
    // the log when the semantic is unknown. A null answer becomes "(null)" because a std::string
    // cannot be built from a null pointer.
    const char* name = set->pick(st ? st : state, calc_hash(semantic), semantic);
    return name ? name : "(null)";
  }

  std::vector<std::string> packages;
  AudioBufferSet* set = nullptr;
  AudioBufferSet::State* state = nullptr;
};

TEST_F(BufferSetTest, TwoVariantsAlternateOnceThenCannotAvoidBoth)
{
  std::string first = pick("impact");
  std::string second = pick("impact");
  EXPECT_NE(first, second) << "the record was [first, first]";
  std::set<std::string> later;
  // With two variants and both on record, avoiding recent picks is impossible. Fifty draws are
  // enough to show that both names still turn up and nothing else does.
  for (int i = 0; i < 50; ++i) later.insert(pick("impact"));
  EXPECT_EQ(later, (std::set<std::string>{"hit-a", "hit-b"})) << "with both on record the last draw is taken";
}

TEST_F(BufferSetTest, FiveVariantsNeverRepeatOneOfTheLastThree)
{
  set->reset_state(state);
  std::vector<std::string> picks;
  for (int i = 0; i < 500; ++i) picks.push_back(pick("pass"));
  // Compares each pick with up to three before it. Pick 1 has one predecessor and pick 2 has two,
  // which the back <= i bound takes care of. The set size afterwards shows that no variant is
  // starved by the exclusion.
  for (size_t i = 1; i < picks.size(); ++i)
    for (size_t back = 1; back <= 3 && back <= i; ++back) ASSERT_NE(picks[i], picks[i - back]) << "pick " << i;
  EXPECT_EQ(std::set<std::string>(picks.begin(), picks.end()).size(), 5u);
}

TEST_F(BufferSetTest, OneVariantIsAlwaysTheAnswerAndKeepsNoRecord)
{
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pick("alarm"), "alarm");
  EXPECT_EQ(state->audio[2].recent_count, 0u);
}

TEST_F(BufferSetTest, AResetRepeatsTheDrawsAndKeepsTheRecord)
{
  // A second state on the same set has its own record, so drawing from one does not disturb the
  // other.
  AudioBufferSet::State* other = AudioBufferSet::create_state(*set);
  set->reset_state(state);
  set->reset_state(other);
  std::vector<std::string> a, b, c;
  for (int i = 0; i < 12; ++i) a.push_back(pick("pass"));
  for (int i = 0; i < 12; ++i) b.push_back(pick("pass", other));
  EXPECT_EQ(a, b) << "the same seed, the same empty record";
  // Every element gets the same seed: an entry of the same size answers alike.
  AudioBufferSet::State* third = AudioBufferSet::create_state(*set);
  set->reset_state(third);
  for (int i = 0; i < 12; ++i) {
    std::string p = pick("other", third);
    // Maps the other entry's names onto those of pass, for example "o3" to "p3", so the two
    // sequences can be compared directly.
    c.push_back("p" + p.substr(1));
  }
  EXPECT_EQ(a, c);

  // The seed starts over but the last three names drawn into a are still excluded, so the first
  // pick after the reset must differ from a[11], a[10] and a[9].
  set->reset_state(state);
  std::string after = pick("pass");
  for (size_t back = 1; back <= 3; ++back) EXPECT_NE(after, a[a.size() - back]) << "the record survived the reset";
  AudioBufferSet::destroy_state(other);
  AudioBufferSet::destroy_state(third);
}

TEST_F(BufferSetTest, AnUnknownSemanticIsLoggedWithBothNames)
{
  support::CaptureLog log;
  EXPECT_EQ(set->pick(state, calc_hash("splash"), "splash"), nullptr);
  EXPECT_TRUE(log.contains("requesting \"ship\" sound of unknown semantic \"splash\"\n"));
  // Handle 0 stands for a set that was not found; the record checks below rely on the same answer.
  EXPECT_EQ(AudioBufferSet::find_set_handle("nope"), 0u);
}

TEST_F(BufferSetTest, RecordsAreCheckedAndDumped)
{
  support::CaptureLog log;
  load("V2", {{"v2", pack::write_AudioBufferSet({{"x", 0, {"a"}}})}}, 2);
  EXPECT_TRUE(log.contains("version mismatch in \"v2\": need 1, got 2; package must be rebuilt\n"));
  EXPECT_EQ(AudioBufferSet::find_set_handle("v2"), 0u);

  // Counts larger than what follows them are refused, not trusted.
  std::string good = pack::write_AudioBufferSet({{"x", 0, {"a", "b"}}});
  // Cuts the record where the entry count starts and writes the bytes FF FF FF 0F instead. Read
  // low byte first they give 0x0FFFFFFF, the 268435455 expected in the log, with no entry data
  // behind it.
  std::string huge_entries = good.substr(0, good.size() - 24) + std::string("\xFF\xFF\xFF\x0F", 4);
  std::string huge_variants = good.substr(0, good.size() - 8);
  // With the last 8 bytes gone the variant count is the final four bytes. Raising its lowest byte
  // to 0xFF turns the count from 2 into 255.
  huge_variants[huge_variants.size() - 4] = char(0xFF);
  const std::string bad[2] = {huge_entries, huge_variants};
  for (int i = 0; i < 2; ++i) {
    std::string package = "Bad" + std::to_string(i);
    load(package.c_str(), {{"bad", bad[i]}});
    EXPECT_EQ(AudioBufferSet::find_set_handle("bad"), 0u) << i;
  }
  EXPECT_TRUE(log.contains("268435455 entries")) << log.text();
  EXPECT_TRUE(log.contains("255 variants")) << log.text();

  // Drops the refusal messages, so the text below comes from the dump alone.
  log.clear();
  set->dump(0);
  std::string text = log.text();
  EXPECT_NE(text.find("ship:\n  audio (4) :\n"), std::string::npos) << text;
  char line[64];
  // The hash is computed rather than written out, and the dump shows it as eight upper-case hex
  // digits. The blank before the line break is part of the expected text.
  std::snprintf(line, sizeof line, "  [1] \"pass\" (0x%08X) \n    \"p1\"\n", calc_hash("pass"));
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

// Both enums share Sphere = 1 and Box = 2; only the music one also has a value 0. The types are
// registered first because da::Enum::find looks them up by name.
TEST(AmbientVolumes, NoneIsOnlyAMusicVolumeType)
{
  register_ambient_sound_volume_types();
  register_ambient_music_volume_types();
  const da::Enum* music = da::Enum::find("audio.AmbientMusic3D.VolumeType");
  const da::Enum* sound = da::Enum::find("audio.AmbientSound3D.VolumeType");
  ASSERT_TRUE(music && sound);
  ASSERT_NE(music->find_value(0), nullptr);
  EXPECT_STREQ(music->find_value(0)->name, "None");
  EXPECT_EQ(sound->find_value(0), nullptr);
  struct Item {
    const da::Enum* type;
    const char* name;
    int32_t value;
  } items[] = {{sound, "Sphere", 1}, {sound, "Box", 2}, {music, "Sphere", 1}, {music, "Box", 2}};
  for (const Item& i : items) {
    ASSERT_NE(i.type->find_item(i.name), nullptr) << i.name;
    EXPECT_EQ(i.type->find_item(i.name)->value, i.value);
  }
}

} // namespace
