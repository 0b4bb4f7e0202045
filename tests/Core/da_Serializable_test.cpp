/*
 * Exercises the reflection layer that saves, loads, edits and reloads C++ objects through per-type
 * descriptions. A type lists its members in da_describe, DA_DESCRIBE_TYPE registers it, and
 * da::find_or_create gives an object's address the interface on which paths, overrides and macros
 * work. The fixture registers the enum and tag types before a test body runs and drops the
 * recorded interfaces after it. The round-trip tests fill one object, send it through text or a
 * tree into a second one and compare the two. The later tests turn to state shared by the whole
 * process: the interface cache, the file bindings, the save write hook and the autoreload switch,
 * so they compare counts with a starting value and put switches back.
 */
#include "Core/da_Serializable.h"
#include "Core/core_Core.h"

#include <gtest/gtest.h>
#include <new>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"
#include "Core/io_MemStream.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"

using support::CaptureLog;
using support::TempDir;

// The game's play statistics, declared the way every described type is.
struct qw_GameStat : da::Described<qw_GameStat> {
  int32_t impact_count = 0;
  int32_t distance_travelled = 0;
  float time_played = 0;
  int32_t play_count = 0;
  DA_DESCRIBED(qw_GameStat);
};

// The order of these calls is the order of the lines in the saved block, which
// GameStatWritesTheSixLineBlockAndLoadsItBack compares as one exact string. Reordering or renaming
// a member therefore changes the file format.
void qw_GameStat::da_describe(da::TypeDesc& d)
{
  d.add_int("impact_count", DA_OFFSET(qw_GameStat, impact_count), 0);
  d.add_int("distance_travelled", DA_OFFSET(qw_GameStat, distance_travelled), 0, "", "in meters");
  // A float default is handed over as its bit pattern, not as a number. Plain 0 works here because
  // it is also the pattern of 0.0f; any other default needs bits(), as Leaf does with 0.5f.
  d.add_float("time_played", DA_OFFSET(qw_GameStat, time_played), 0, "", "in seconds");
  d.add_int("play_count", DA_OFFSET(qw_GameStat, play_count), 0);
}
// The last argument is the name da::find_factory looks up. Leaf passes nullptr there and so has no
// factory.
DA_DESCRIBE_TYPE(qw_GameStat, "qw_GameStat", "qw_GameStat")

namespace da_Serializable_test_local {

struct Leaf {
  int32_t a;
  float f;
  da::String64 s;
  DA_DESCRIBED(Leaf);
};

// One member for each kind the description can add, plus a nested struct and an array. The numbers
// have no initialisers, so the tests call reset() or fill() before they compare anything.
struct Everything {
  int32_t count;
  float speed;
  float raw;
  uint8_t flag;
  uint32_t tint;
  da::String64 title;
  da::String256 note;
  da::WString256 label;
  da::WString2048 text;
  FixedName id;
  da::EnumValue mode;
  da::TagSetValue tags;
  int64_t when;
  int64_t span;
  Leaf inner;
  CArray<Leaf, 8> leaves;
  DA_DESCRIBED(Everything);
};

// Gives the bit pattern of a float, for instance 0x3F800000 for 1.0f. Copying through memcpy
// avoids reading a float through an integer pointer, which the language does not allow.
uint32_t bits(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

} // namespace da_Serializable_test_local
using namespace da_Serializable_test_local;

void Leaf::da_describe(da::TypeDesc& d)
{
  d.add_int("a", DA_OFFSET(Leaf, a), 7);
  d.add_float("f", DA_OFFSET(Leaf, f), bits(0.5f));
  d.add_string64("s", DA_OFFSET(Leaf, s), "leaf");
}

void Everything::da_describe(da::TypeDesc& d)
{
  d.add_int("count", DA_OFFSET(Everything, count), 3);
  d.add_float("speed", DA_OFFSET(Everything, speed), bits(1.5f));
  // "Binary" makes the writer store the exact bits in hexadecimal with type letter f, as in raw:f
  // = 0x3F800000, while speed is written as a decimal with letter n.
  d.add_float("raw", DA_OFFSET(Everything, raw), bits(1.0f), "Binary");
  d.add_bool("flag", DA_OFFSET(Everything, flag), 1);
  d.add_color("tint", DA_OFFSET(Everything, tint), 0x80FFFFFFu);
  d.add_string64("title", DA_OFFSET(Everything, title), "untitled");
  d.add_string256("note", DA_OFFSET(Everything, note), "");
  d.add_wstring256("label", DA_OFFSET(Everything, label));
  d.add_wstring2048("text", DA_OFFSET(Everything, text));
  d.add_string32("id", DA_OFFSET(Everything, id), "none");
  // The default is an item name, so "Test.Mode" has to be registered for it to mean anything.
  // "slow" is item 0, the value a reset mode holds.
  d.add_enum("mode", DA_OFFSET(Everything, mode), "Test.Mode", "slow");
  // The default "a,c" differs from the "b,c" that fill() sets, so a tag set that was not loaded
  // shows up as a different mask.
  d.add_tag("tags", DA_OFFSET(Everything, tags), "Test.Tags", "a,c");
  d.add_date("when", DA_OFFSET(Everything, when), 0);
  d.add_timespan("span", DA_OFFSET(Everything, span), 0);
  // A nested struct is reached by its member name, as in "inner.a".
  d.add_struct<Leaf>("inner", DA_OFFSET(Everything, inner));
  // The array is added without a name of its own, so it goes by its element type's: paths read
  // "Leaf[3].a" and a file holds one Leaf block per element.
  d.add_array<Leaf, 8>(DA_OFFSET(Everything, leaves));
}

DA_DESCRIBE_TYPE(Leaf, "Leaf", nullptr)
DA_DESCRIBE_TYPE(Everything, "Everything", "Everything")

namespace da_Serializable_test_local {

void register_test_types()
{
  // SetUp calls this before each test while the registrations outlast a single test, so both types
  // are added only when they are not there yet.
  if (!da::Enum::is_registered("Test.Mode")) {
    da::Enum::register_enum("Test.Mode");
    da::Enum::register_item("Test.Mode", 0, "slow");
    da::Enum::register_item("Test.Mode", 1, "fast");
  }
  if (!da::TagSet::is_registered("Test.Tags")) {
    da::TagSet::register_set("Test.Tags");
    da::TagSet::register_tag("Test.Tags", "a");
    da::TagSet::register_tag("Test.Tags", "b");
    da::TagSet::register_tag("Test.Tags", "c");
  }
}

class Described : public ::testing::Test {
protected:
  void SetUp() override { register_test_types(); }
  // Objects live in the fixture and their interfaces die with them.
  template <class T>
  da::Serializable* iface(T* obj)
  {
    // The address is remembered for TearDown. Code that calls da::find_or_create directly has to
    // see to the interface itself.
    _made.push_back(obj);
    return da::find_or_create(obj);
  }
  void TearDown() override
  {
    // The test's local objects are already destroyed at this point, so p stands for an address and
    // not for a live object. An address may also have been forgotten earlier, as &stats[5] is in
    // the cache test.
    for (void* p : _made) da::Serializable::forget(p);
  }
  std::vector<void*> _made;
  TempDir tmp;
};

// Resets the object through its interface and then gives it contents to compare. Apart from raw,
// which stays at 1.0f, the values differ from the defaults named in da_describe, so a member that
// a load skips is caught by expect_equal.
void fill(Everything& e, da::Serializable* s)
{
  s->reset();
  e.count = -42;
  e.speed = -0.25f;
  e.raw = 1.0f;
  e.flag = 0;
  e.tint = 0x11223344u;
  // Quotes and a line feed have to be escaped in a text file, or the value would end early; the
  // note below does the same for a backslash and a tab.
  e.title.set("say \"hi\"\nnext line");
  e.note.set("back\\slash and tab\tend");
  e.label.assign(u"wide \u00e9\u4e2d");
  e.text.assign(u"long text");
  e.id.assign("the_id");
  // Enum and tag members are set by item name through the interface, which finds the registered
  // numbers: "fast" becomes 1.
  s->set_enum("mode", "fast");
  s->set_tagset("tags", "b,c");
  e.when = 1234567890000000ll;
  // Time spans count microseconds: 3 hours and 25 seconds make 10825000000, which does not fit in
  // 32 bits.
  e.span = 3 * 3600ll * 1000000ll + 25 * 1000000ll;
  e.inner.a = 11;
  e.inner.f = 2.5f;
  e.inner.s.set("in");
  e.leaves.resize(2);
  e.leaves[0].a = 1;
  e.leaves[0].f = 100.0f;
  e.leaves[0].s.set("zero");
  e.leaves[1].a = 2;
  e.leaves[1].f = 0.125f;
  e.leaves[1].s.set("one");
}

// Compares two objects member by member. Ordinary floats may differ by the few units in the last
// place that EXPECT_FLOAT_EQ allows, but raw must match bit for bit because it is stored as bits.
void expect_equal(const Everything& a, const Everything& b)
{
  EXPECT_EQ(a.count, b.count);
  EXPECT_FLOAT_EQ(a.speed, b.speed);
  EXPECT_EQ(bits(a.raw), bits(b.raw));
  EXPECT_EQ(a.flag, b.flag);
  EXPECT_EQ(a.tint, b.tint);
  EXPECT_STREQ(a.title.c_str(), b.title.c_str());
  EXPECT_STREQ(a.note.c_str(), b.note.c_str());
  // Wrapped in u16string so that the characters are compared; c_str() alone would compare two
  // pointers.
  EXPECT_EQ(std::u16string(a.label.c_str()), std::u16string(b.label.c_str()));
  EXPECT_EQ(std::u16string(a.text.c_str()), std::u16string(b.text.c_str()));
  EXPECT_STREQ(a.id.c_str(), b.id.c_str());
  // The name carries a hash besides its text, and a load has to bring back both.
  EXPECT_EQ(a.id.hash(), b.id.hash());
  EXPECT_EQ(a.mode.value(), b.mode.value());
  EXPECT_EQ(a.tags.mask(), b.tags.mask());
  EXPECT_EQ(a.when, b.when);
  EXPECT_EQ(a.span, b.span);
  EXPECT_EQ(a.inner.a, b.inner.a);
  EXPECT_FLOAT_EQ(a.inner.f, b.inner.f);
  EXPECT_STREQ(a.inner.s.c_str(), b.inner.s.c_str());
  // Stops before the loop, which would otherwise index past the end of the shorter array. An
  // ASSERT in a helper leaves only the helper, so the calling test still runs on.
  ASSERT_EQ(a.leaves.count(), b.leaves.count());
  for (uint32_t i = 0; i < a.leaves.count(); ++i) {
    EXPECT_EQ(a.leaves[i].a, b.leaves[i].a);
    EXPECT_FLOAT_EQ(a.leaves[i].f, b.leaves[i].f);
    EXPECT_STREQ(a.leaves[i].s.c_str(), b.leaves[i].s.c_str());
  }
}

} // namespace da_Serializable_test_local

TEST_F(Described, GameStatWritesTheSixLineBlockAndLoadsItBack)
{
  qw_GameStat stat;
  da::Serializable* s = iface(&stat);
  // Asking twice for the same address must give the same interface, or overrides set through one
  // pointer would be missing from the other.
  EXPECT_EQ(s, da::find_or_create(&stat));
  EXPECT_NE(da::find_factory("qw_GameStat"), nullptr);
  stat.impact_count = 3;
  std::string path = tmp / "stat.tc";
  ASSERT_TRUE(s->save_text(path.c_str()));
  EXPECT_EQ(tmp.read("stat.tc"), "qw_GameStat\n{\n    impact_count:n = 3\n    distance_travelled:n = 0\n"
                                 "    time_played:n = 0\n    play_count:n = 0\n}\n");

  qw_GameStat back;
  // A value the file does not hold, so the 3 checked below can only come from the load.
  back.impact_count = 99;
  da::Serializable* b = iface(&back);
  ASSERT_TRUE(b->load_file(path.c_str()));
  EXPECT_EQ(back.impact_count, 3);
  EXPECT_EQ(b->get_int("impact_count"), 3);

  CaptureLog log;
  stat.time_played = 1.5f;
  s->dump();
  EXPECT_EQ(log.text().find("impact_count = 3\n") != std::string::npos, true);
  // dump() prints floats with six decimals, unlike save_text(), which trims trailing zeros.
  EXPECT_TRUE(log.contains("time_played = 1.500000\n"));

  // The file is well formed, but its root node bears another type's name. The load must fail and
  // log the name it looked for.
  tmp.write("other.tc", "qw_Other\n{\n    a:n = 1\n}\n");
  EXPECT_FALSE(b->load_file((tmp / "other.tc").c_str()));
  EXPECT_TRUE(log.contains("there's no root-node named \"qw_GameStat\" in"));
}

TEST_F(Described, TypeWithoutClassNameHasNoFactoryButWorks)
{
  EXPECT_EQ(da::find_factory("Leaf"), nullptr);
  Leaf leaf;
  da::Serializable* s = iface(&leaf);
  s->reset();
  EXPECT_EQ(s->get_int("a"), 7);
  da::Serializable* made = da::find_factory("Everything")();
  ASSERT_NE(made, nullptr);
  made->reset();
  EXPECT_EQ(made->get_int("count"), 3);
  // The value comes from Leaf's own description, so reset() must have gone down into the nested
  // struct.
  EXPECT_STREQ(made->get_string64("inner.s"), "leaf");
  // The factory made both an interface and an object, and the object was not recorded in the
  // fixture. Its address is fetched while the interface still exists, the interface is dropped
  // next, and the object is deleted last through its real type.
  void* obj = made->instance();
  da::Serializable::forget(obj);
  delete static_cast<Everything*>(obj);
}

TEST_F(Described, EveryKindRoundTripsThroughTextFile)
{
  Everything e;
  da::Serializable* s = iface(&e);
  fill(e, s);
  std::string path = tmp / "all.tc";
  ASSERT_TRUE(s->save_text(path.c_str()));
  std::string text = tmp.read("all.tc");
  EXPECT_NE(text.find("    raw:f = 0x3F800000 /* 1.0000  */\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    speed:n = -0.25\n"), std::string::npos);
  // Colours are written lowest byte first: 0x11223344 becomes #44332211.
  EXPECT_NE(text.find("    tint:c = #44332211\n"), std::string::npos);
  EXPECT_NE(text.find("    mode:s = \"fast\"\n"), std::string::npos);
  EXPECT_NE(text.find("\n    Leaf\n    {\n        a:n = 1\n        f:n = 100\n"), std::string::npos) << text;

  Everything back;
  da::Serializable* b = iface(&back);
  b->reset();
  // Five elements against the two in the file, so the load has to shrink the array as well as fill
  // it.
  back.leaves.resize(5);
  ASSERT_TRUE(b->load_file(path.c_str())) << text;
  expect_equal(e, back);
}

TEST_F(Described, EveryKindRoundTripsThroughTreeAndFloatsAreTrimmed)
{
  Everything e;
  da::Serializable* s = iface(&e);
  fill(e, s);
  DataTree tree;
  tree.create_root();
  int32_t node = tree.add_node(uint32_t(tree.root()), "Everything");
  ASSERT_TRUE(s->store(tree.node_at(uint32_t(node)), &tree));
  Everything back;
  da::Serializable* b = iface(&back);
  b->reset();
  ASSERT_TRUE(b->load_node(tree.node_at(uint32_t(node))));
  expect_equal(e, back);

  DataTree other;
  // store() refuses a node together with a tree it does not belong to, and a null tree as well.
  EXPECT_FALSE(s->store(tree.node_at(uint32_t(node)), &other));
  EXPECT_FALSE(s->store(tree.node_at(uint32_t(node)), nullptr));

  struct Case {
    float v;
    const char* text;
  } cases[] = {{2.5f, "2.5"}, {100.0f, "100"}, {-0.25f, "-0.25"}, {0.0f, "0"}, {3.0f, "3"}};
  // Trailing zeros go only after the decimal point, so 100.0f stays "100". The search includes the
  // line feed, since otherwise "2.5" would also be found in "2.500000".
  for (const Case& c : cases) {
    qw_GameStat g;
    g.time_played = c.v;
    OutMemStream out;
    qw_GameStat::da_desc().write_text(&g, 0, out);
    std::string t(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_NE(t.find(std::string("time_played:n = ") + c.text + "\n"), std::string::npos) << t;
  }
}

TEST_F(Described, UnnamedEnumValueIsWrittenSoTheFileStillLoads)
{
  Everything e;
  da::Serializable* s = iface(&e);
  fill(e, s);
  // No item is registered for 77, so there is no name to write and the placeholder stands in for
  // it.
  e.mode.set_value(77);
  std::string path = tmp / "enum.tc";
  ASSERT_TRUE(s->save_text(path.c_str()));
  EXPECT_NE(tmp.read("enum.tc").find("mode:s = \"<unknown>\""), std::string::npos);
  Everything back;
  da::Serializable* b = iface(&back);
  b->reset();
  CaptureLog log;
  ASSERT_TRUE(b->load_file(path.c_str()));
  EXPECT_EQ(back.count, e.count);
  EXPECT_EQ(back.mode.value(), 0); // unknown item keeps the value
}

TEST_F(Described, ArraysAreCappedAndElementsResetBeforeLoad)
{
  std::string src = "Everything\n{\n";
  // Ten filled elements and one empty one make eleven blocks for an array of eight. The first
  // eight are kept, so the last element holds 7, and the load still succeeds.
  for (int i = 0; i < 10; ++i) src += "    Leaf\n    {\n        a:n = " + std::to_string(i) + "\n    }\n";
  src += "    Leaf\n    {\n    }\n}\n";
  tmp.write("arr.tc", src);
  Everything e;
  da::Serializable* s = iface(&e);
  s->reset();
  e.leaves.resize(1);
  e.leaves[0].s.set("stale");
  e.count = 55;
  ASSERT_TRUE(s->load_file((tmp / "arr.tc").c_str()));
  EXPECT_EQ(e.count, 55); // missing attribute keeps the value
  ASSERT_EQ(e.leaves.count(), 8u);
  EXPECT_EQ(e.leaves[7].a, 7);
  // The file gives no s, so the element was reset to its defaults before loading; the old "stale"
  // is gone. Members outside the array are not reset, as count shows above.
  EXPECT_STREQ(e.leaves[0].s.c_str(), "leaf");

  // A missing attribute leaves its member alone, but missing array blocks empty the array.
  tmp.write("none.tc", "Everything\n{\n    count:n = 1\n}\n");
  ASSERT_TRUE(s->load_file((tmp / "none.tc").c_str()));
  EXPECT_EQ(e.leaves.count(), 0u);
}

TEST_F(Described, DottedPathsIndicesAndFailureValues)
{
  Everything e;
  da::Serializable* s = iface(&e);
  fill(e, s);
  e.leaves.resize(4);
  e.leaves[3].a = 33;
  // A path without an index means element 0.
  EXPECT_EQ(s->get_int("Leaf.a"), 1);
  EXPECT_EQ(s->get_int("Leaf[3].a"), 33);
  EXPECT_EQ(s->get_int("inner.a"), 11);
  EXPECT_TRUE(s->set_int("Leaf[2].a", 22));
  EXPECT_EQ(e.leaves[2].a, 22);
  // Index 3 is still within the capacity of 8 but no longer below the count, and the count is what
  // decides.
  e.leaves.resize(3);
  EXPECT_EQ(s->get_int("Leaf[3].a"), 0);
  EXPECT_FALSE(s->set_int("Leaf[3].a", 1));
  EXPECT_FALSE(s->is_int("Leaf[3].a"));
  EXPECT_FALSE(s->is_int("Leaf3].a"));

  // Getters do not convert: count holds -42, but read as a float it gives the failure value 0.
  EXPECT_EQ(s->get_float("count"), 0.0f);
  EXPECT_TRUE(s->has_path("inner"));
  EXPECT_TRUE(s->has_path("title"));
  EXPECT_FALSE(s->is_int("title"));
  EXPECT_FALSE(s->has_path(""));
  // From here on, what each getter returns for an unknown path. The values differ by kind:
  // "<dummy>" for a short name, opaque white for a colour, a null pointer for a String64, the
  // "Default" type for an enum. Callers that must tell failure from a real value need has_path()
  // or the is_ tests.
  EXPECT_STREQ(s->get_string32("nope").c_str(), "<dummy>");
  EXPECT_EQ(s->get_string32("id").hash(), calc_hash("the_id"));
  EXPECT_EQ(s->get_color("nope"), 0xFFFFFFFFu);
  EXPECT_EQ(s->get_string64("nope"), nullptr);
  EXPECT_EQ(s->get_bool("nope"), false);
  EXPECT_STREQ(s->get_enum("nope").type()->name(), "Default");
  EXPECT_EQ(s->get_tagset("nope").mask(), 0u);
  EXPECT_EQ(s->get_timespan("nope"), 0);
  EXPECT_STREQ(s->get_enum("mode").name(), "fast");
  EXPECT_EQ(s->get_date("when"), e.when);

  EXPECT_TRUE(s->reset_member("inner"));
  EXPECT_EQ(e.inner.a, 7);
  EXPECT_STREQ(e.inner.s.c_str(), "leaf");
  EXPECT_FALSE(s->reset_member("nothing"));

  EXPECT_EQ(s->member_count("inner"), 1u);
  EXPECT_EQ(s->member_count("Leaf"), 3u);
  EXPECT_EQ(s->member_count("nope"), 0u);
  EXPECT_EQ(s->member_capacity("Leaf"), 8u);
  Array<da::MemberInfo> info;
  // Fifteen named members and the array, in the order da_describe added them, so inner sits at
  // index 14 and the array at 15.
  EXPECT_EQ(s->list_members(&info), 16u);
  EXPECT_STREQ(info[15].name, "Leaf");
  EXPECT_STREQ(info[14].name, "inner");

  // The caller owns a view and has to delete it. It reads and writes the object's own memory, as
  // the write through mv to e.inner.a shows.
  da::Accessor* view = s->make_view("Leaf", 1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->get_int("a"), 2);
  EXPECT_EQ(view->get_int("a.b"), 0); // a view never splits
  delete view;
  da::Accessor* mv = s->make_view("inner", 0);
  ASSERT_NE(mv, nullptr);
  EXPECT_TRUE(mv->set_int("a", 5));
  EXPECT_EQ(e.inner.a, 5);
  delete mv;
  // Only structs and arrays of structs can be viewed; for a plain member the result is null.
  EXPECT_EQ(s->make_view("title", 0), nullptr);
}

TEST_F(Described, InsertAndEraseBounds)
{
  Everything e;
  da::Serializable* s = iface(&e);
  s->reset();
  e.leaves.resize(2);
  e.leaves[0].a = 10;
  e.leaves[1].a = 20;
  // An index equal to the count is allowed and appends.
  EXPECT_TRUE(s->insert_element("Leaf", 2));
  EXPECT_EQ(e.leaves.count(), 3u);
  // Inserting at 0 moves the elements up, {10, 20, ..} becoming {10, 10, 20, ..}, without
  // resetting the freed slot.
  EXPECT_TRUE(s->insert_element("Leaf", 0));
  EXPECT_EQ(e.leaves[0].a, 10); // the inserted element keeps the old contents
  EXPECT_EQ(e.leaves[1].a, 10);
  // There are now four elements, so 9 is past the end. Erasing at 4 fails too, as only 0 to 3
  // exist.
  EXPECT_FALSE(s->insert_element("Leaf", 9));
  EXPECT_FALSE(s->erase_element("Leaf", 4));
  EXPECT_TRUE(s->erase_element("Leaf", 0));
  EXPECT_EQ(e.leaves.count(), 3u);
  e.leaves.resize(8);
  // The index is valid for an append, but the array is at its capacity of 8.
  EXPECT_FALSE(s->insert_element("Leaf", 8));
  EXPECT_TRUE(s->clear_array("Leaf"));
  EXPECT_EQ(e.leaves.count(), 0u);
}

TEST_F(Described, TextOverridesAndMacros)
{
  Everything e;
  da::Serializable* s = iface(&e);
  s->reset();
  EXPECT_TRUE(s->set_text("speed", "2.5"));
  EXPECT_FLOAT_EQ(e.speed, 2.5f);
  EXPECT_TRUE(s->has_override("speed"));
  // An override holds its member: ordinary setters are refused until remove_override() is called.
  EXPECT_FALSE(s->set_float("speed", 9.0f));
  EXPECT_FLOAT_EQ(e.speed, 2.5f);
  // Text for an integer member is read as a number and cut, not rounded, so "7.9" gives 7.
  EXPECT_TRUE(s->set_text("count", "7.9"));
  EXPECT_EQ(e.count, 7);
  EXPECT_TRUE(s->remove_override("speed"));
  EXPECT_FALSE(s->has_override("speed"));
  EXPECT_TRUE(s->set_float("speed", 9.0f));

  s->add_macro("who", "\"quoted value\"");
  s->add_macro("n", "4");
  EXPECT_TRUE(s->set_text("title", "$(who)"));
  EXPECT_STREQ(e.title.c_str(), "quoted value");
  // A reference to an unknown macro expands to nothing and does not fail the call.
  EXPECT_TRUE(s->set_text("note", "a$(missing)b"));
  EXPECT_STREQ(e.note.c_str(), "ab");
  EXPECT_TRUE(s->set_text("inner.f", "$(n)"));
  EXPECT_FLOAT_EQ(e.inner.f, 4.0f);

  {
    // the override keeps its own copy of the path
    std::string path = "inner.a";
    s->set_text(path.c_str(), "$(n)");
    path.assign("xxxxxxx");
  }
  DataTree tree;
  tree.create_root();
  int32_t node = tree.add_node(uint32_t(tree.root()), "Everything");
  // store() keeps the override in both forms, the text "$(n)" and its value 4, and writes the
  // macros into the tree as defines so that the text can be resolved again.
  ASSERT_TRUE(s->store(tree.node_at(uint32_t(node)), &tree));
  da::Attribute* a = tree.get_attribute("/Everything/inner/a");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->source_text(), "$(n)");
  EXPECT_FLOAT_EQ(a->get_number(), 4.0f);
  EXPECT_STREQ(tree.find_define("n"), "4");
  EXPECT_TRUE(s->clear_macros());
  EXPECT_TRUE(s->set_text("title", "$(who)"));
  EXPECT_STREQ(e.title.c_str(), "");
}

TEST_F(Described, ParseNumberReadsPlainAndEvaluatedText)
{
  EXPECT_FLOAT_EQ(da::parse_number("2.5"), 2.5f);
  EXPECT_FLOAT_EQ(da::parse_number("-7"), -7.0f);
#if __has_include("Core/core_ExpressionEvaluator.h")
  // Depends on the expression evaluator, so it is compiled only where that header is present.
  EXPECT_FLOAT_EQ(da::parse_number("$(eval 3 * 4)"), 12.0f);
#endif
}

TEST_F(Described, DyingObjectTakesItsInterfaceAlong)
{
  uint32_t before = da::Serializable::cache_count();
  // Raw storage lets two objects live one after the other at the same address, which ordinary
  // locals would not guarantee.
  alignas(qw_GameStat) unsigned char storage[sizeof(qw_GameStat)];
  auto* first = new (storage) qw_GameStat;
  da::Serializable* s = da::find_or_create(first);
  ASSERT_TRUE(s->set_int("impact_count", 4));
  ASSERT_TRUE(s->set_text("play_count", "2"));
  {
    // The copy takes the data over but has its own address and hence its own interface. Both are
    // gone at the closing brace, which the count after it confirms.
    qw_GameStat copy = *first;
    da::Serializable* c = da::find_or_create(&copy);
    EXPECT_NE(c, s);
    EXPECT_EQ(c->get_int("impact_count"), 4);
    EXPECT_FALSE(c->has_override("play_count")); // overrides belong to the first object's interface
  }
  EXPECT_EQ(da::Serializable::cache_count(), before + 1);
  first->~qw_GameStat();
  EXPECT_EQ(da::Serializable::cache_count(), before);
  EXPECT_EQ(da::Serializable::find(storage), nullptr);

  // A new object at the same address must not inherit the old interface's overrides.
  auto* second = new (storage) qw_GameStat;
  da::Serializable* t = da::find_or_create(second);
  EXPECT_FALSE(t->has_override("play_count"));
  EXPECT_TRUE(t->set_int("play_count", 1));
  second->~qw_GameStat();
  EXPECT_EQ(da::Serializable::cache_count(), before);
}

TEST_F(Described, InterfaceCacheUsesWholeAddressAndGrows)
{
  // Sized once and never grown, so the element addresses the cache is keyed by stay valid
  // throughout the test.
  std::vector<qw_GameStat> stats(80);
  uint32_t before = da::Serializable::cache_count();
  for (qw_GameStat& g : stats) iface(&g);
  EXPECT_EQ(da::Serializable::cache_count(), before + 80);
  EXPECT_GE(da::Serializable::cache_capacity(), 128u);
  for (qw_GameStat& g : stats) EXPECT_EQ(da::Serializable::find(&g)->instance(), &g);
  // two addresses equal in their low 32 bits are different objects
  uintptr_t fake = reinterpret_cast<uintptr_t>(&stats[0]) + (uintptr_t(1) << 32);
  // The made-up pointer serves only as a lookup key and must never be dereferenced.
  EXPECT_EQ(da::Serializable::find(reinterpret_cast<void*>(fake)), nullptr);
  da::Serializable::forget(&stats[5]);
  EXPECT_EQ(da::Serializable::find(&stats[5]), nullptr);
}

namespace da_Serializable_test_local {
int g_writes = 0;
// Stands in for a disk that fills up: the first call writes at most 8 bytes and reports a short
// write, the following ones fail with ENOSPC. The save thus breaks off with part of its data
// already written.
ssize_t failing_write(int fd, const void* data, size_t size)
{
  if (++g_writes > 1) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size < 8 ? size : 8);
}
} // namespace da_Serializable_test_local

TEST_F(Described, FailedSaveKeepsThePreviousFile)
{
  qw_GameStat stat;
  da::Serializable* s = iface(&stat);
  stat.impact_count = 1;
  std::string path = tmp / "save.tc";
  ASSERT_TRUE(s->save_text(path.c_str()));
  std::string good = tmp.read("save.tc");
  stat.impact_count = 2;
  // The counter is global, so it must start at zero or the first call would already fail.
  g_writes = 0;
  da::set_save_write_fn(&failing_write);
  EXPECT_FALSE(s->save_text(path.c_str()));
  // Restores normal writing, which the last save in this test relies on.
  da::set_save_write_fn(nullptr);
  EXPECT_EQ(tmp.read("save.tc"), good);
  std::string listing;
  // The data goes to a temporary file named after the process id first; a failed save has to
  // remove it and leave the target untouched.
  EXPECT_FALSE(tmp.exists("save.tc.tmp-" + std::to_string(getpid())));
  EXPECT_FALSE(s->save_text((tmp / "no/such/dir/x.tc").c_str()));
  ASSERT_TRUE(s->save_text(path.c_str()));
  EXPECT_NE(tmp.read("save.tc").find("impact_count:n = 2"), std::string::npos);
}

TEST_F(Described, BindingReloadsWhenTheFileTimeChanges)
{
  qw_GameStat stat;
  da::Serializable* s = iface(&stat);
  std::string path = tmp.write("param.tc", "qw_GameStat\n{\n    impact_count:n = 5\n}\n");
  CaptureLog log;
  uint32_t before = da::Serializable::binding_count();
  da::Serializable::bind(s, (tmp / "missing.tc").c_str(), "/qw_GameStat");
  EXPECT_EQ(da::Serializable::binding_count(), before);
  EXPECT_TRUE(log.contains("doesn't exist, ignoring bind"));

  // Binding loads the file at once, so the 5 is there without any update.
  da::Serializable::bind(s, path.c_str(), "/qw_GameStat");
  EXPECT_EQ(da::Serializable::binding_count(), before + 1);
  EXPECT_EQ(stat.impact_count, 5);

  tmp.write("param.tc", "qw_GameStat\n{\n    impact_count:n = 9\n}\n");
  // A rewrite within the same second could leave the file time unchanged, so it is moved clearly
  // ahead.
  ASSERT_TRUE(support::set_mtime(path, time(nullptr) + 100));

  Core::instance().set_autoreload(false);
  // 200 steps of 0.016 make 3.2 seconds of update time.
  for (int i = 0; i < 200; ++i) da::Serializable::update_bindings(0.016f);
  EXPECT_EQ(stat.impact_count, 5);

  Core::instance().set_autoreload(true);
  // the first check comes at once (countdown starts at 0), the file is read then
  while (!(da::Serializable::reload_countdown() - 0.016f < 0.0f)) da::Serializable::update_bindings(0.016f);
  // The loop ends when one more step would take the countdown below zero. This call takes that
  // step, and the new contents must be there after it.
  da::Serializable::update_bindings(0.016f);
  EXPECT_EQ(stat.impact_count, 9);
  // Differs from the 9 in the file, so an unwanted reload would show.
  stat.impact_count = 1;
  // unchanged time: no reload however often it is checked
  for (int i = 0; i < 200; ++i) da::Serializable::update_bindings(0.016f);
  EXPECT_EQ(stat.impact_count, 1);
  // The switch sits on the shared Core instance and would otherwise stay on for later tests.
  Core::instance().set_autoreload(false);
  // Forgetting the object also removes its binding, so no later update can load into a dead
  // object.
  da::Serializable::forget(&stat);
  EXPECT_EQ(da::Serializable::binding_count(), before);
  _made.clear();
}
