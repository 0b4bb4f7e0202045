/*
 * Checks the type description of a small resource record and the paths that depend on it: saving
 * to text, loading, resetting, dumping and access by member name. The description maps names and
 * kinds to byte offsets, so one table drives all of these and must match the C++ layout. The
 * helpers make a filled sample, write it as a named block and load such a block back. The two bool
 * members also become the flags byte of a package record, which is followed into the raw header
 * and out again.
 */
#include "resources/rc_ResourceDesc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Core/core_Array.h"
#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "resources/rc_Resource.h"
#include "tests/support/support_CaptureLog.h"

namespace {

rc_Resource sample()
{
  // The quotes in the name make the writer escape and the parser undo it. The two flags differ, so
  // swapping them would show.
  rc_Resource r;
  r.class_id.assign("Texture");
  r.name.set("tex/ground \"wet\"");
  r.src_file.set("art/ground.png");
  r.is_streamable = true;
  r.force_stream_in = false;
  return r;
}

// The object as its save form: one block named after the type.
std::string write(const rc_Resource& r)
{
  // The description writes the attributes alone. The block around them carries the type name, by
  // which parse_and_load finds the node again.
  OutMemStream out;
  const da::TypeDesc& d = rc_Resource::da_desc();
  da::write_block_begin(0, d.name(), out);
  d.write_text(&r, 0, out);
  da::write_block_end(0, out);
  // Takes the length from the stream, so the bytes need no terminator.
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

// Parses the text and loads the node named after the type into `out`.
bool parse_and_load(const std::string& text, rc_Resource* out)
{
  // The nodes belong to the tree, so the load has to finish while it is in scope.
  DataTree tree;
  DataParser parser;
  if (!parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "rc_Resource.tc"))
    return false;
  const DataNode* root = tree.root_node();
  // Text without a root or without this block gives a null node, and the result is false with
  // `out` untouched.
  const DataNode* node = root ? root->find_child("rc_Resource") : nullptr;
  return node && rc_Resource::da_desc().load(node, out);
}

std::string hex(uint32_t v)
{
  char buf[16];
  // Zero-padded to eight capital digits, the form in which the dump prints a hash.
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

TEST(rc_Resource, DescriptionListsTheMembersInOrderWithTheirKindsAndOptions)
{
  const da::TypeDesc& d = rc_Resource::da_desc();
  EXPECT_STREQ(d.name(), "rc_Resource");
  EXPECT_STREQ(d.class_name(), "rc_Resource");

  struct Row {
    const char* name;
    uint32_t kind;
    const char* options;
  } rows[] = {
      {"class_id", da::kindString32, ""},
      {"name", da::kindString256, ""},
      {"src_file", da::kindString256, "File,Content"},
      {"is_streamable", da::kindBool, ""},
      {"force_stream_in", da::kindBool, ""},
  };
  Array<da::MemberInfo> info;
  // Stops the test on a wrong count, since the loop below reads five entries from `info`.
  ASSERT_EQ(d.list_members(&info, false), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].name);
    // Names are compared by position: the order of the description is also the order of the lines
    // in the saved text and the dump.
    EXPECT_STREQ(info[i].name, rows[i].name);
    EXPECT_EQ(info[i].kind, rows[i].kind);
    EXPECT_STREQ(info[i].options, rows[i].options);
    EXPECT_STREQ(info[i].help, "");
    EXPECT_STREQ(info[i].hint, "");
  }
  const da::Member* src = d.find_any("src_file");
  ASSERT_NE(src, nullptr);
  EXPECT_STREQ(src->_options, "File,Content");
  // "File,Content" holds no "Binary"; the option is for tools only.
  EXPECT_FALSE(src->is_binary());
}

TEST(rc_Resource, MembersLieWhereTheirKindsExpect)
{
  // The description addresses storage by offset: each kind's instance form must sit there.
  EXPECT_EQ(sizeof(rc_Resource::class_id), 32u);
  EXPECT_EQ(sizeof(rc_Resource::name), 256u);
  EXPECT_EQ(sizeof(rc_Resource::src_file), 256u);
  EXPECT_EQ(sizeof(rc_Resource::is_streamable), 1u);
  const da::TypeDesc& d = rc_Resource::da_desc();
  // Loading and writing reach the members through these offsets. If one were wrong, they would use
  // the bytes of another member.
  EXPECT_EQ(d.find_any("class_id")->_offset, offsetof(rc_Resource, class_id));
  EXPECT_EQ(d.find_any("name")->_offset, offsetof(rc_Resource, name));
  EXPECT_EQ(d.find_any("src_file")->_offset, offsetof(rc_Resource, src_file));
  EXPECT_EQ(d.find_any("is_streamable")->_offset, offsetof(rc_Resource, is_streamable));
  EXPECT_EQ(d.find_any("force_stream_in")->_offset, offsetof(rc_Resource, force_stream_in));
}

TEST(rc_Resource, DefaultsOnConstructionAndAfterReset)
{
  rc_Resource fresh;
  EXPECT_STREQ(fresh.class_id.c_str(), "");
  // An empty name carries the hash of the empty text, so comparing hashes works on an object that
  // was never assigned.
  EXPECT_EQ(fresh.class_id.hash(), calc_hash(""));
  EXPECT_STREQ(fresh.name.c_str(), "");
  EXPECT_EQ(fresh.name.length(), 0u);
  EXPECT_STREQ(fresh.src_file.c_str(), "");
  EXPECT_FALSE(fresh.is_streamable);
  EXPECT_FALSE(fresh.force_stream_in);
  EXPECT_EQ(fresh.header_flags(), 0);

  rc_Resource r = sample();
  // The sample leaves this flag false, which is also the default. Setting it gives the reset
  // something to change in every member.
  r.force_stream_in = true;
  rc_Resource::da_desc().reset(&r);
  // Reset gives what construction gives (the bytes past a text's terminator may differ).
  EXPECT_STREQ(r.class_id.c_str(), "");
  EXPECT_EQ(r.class_id.hash(), fresh.class_id.hash());
  EXPECT_EQ(r.name.length(), 0u);
  EXPECT_STREQ(r.name.c_str(), "");
  EXPECT_EQ(r.src_file.length(), 0u);
  EXPECT_STREQ(r.src_file.c_str(), "");
  EXPECT_FALSE(r.is_streamable);
  EXPECT_FALSE(r.force_stream_in);
}

TEST(rc_Resource, MissingAttributesKeepTheirValuesOnLoad)
{
  rc_Resource r = sample();
  // Only one attribute is given. The load does not reset the object first, so the other members
  // keep the sample's values; to get defaults for them, reset before loading.
  ASSERT_TRUE(parse_and_load("rc_Resource\n{\n    force_stream_in:b = true\n}\n", &r));
  EXPECT_STREQ(r.class_id.c_str(), "Texture");
  EXPECT_STREQ(r.src_file.c_str(), "art/ground.png");
  EXPECT_TRUE(r.is_streamable);
  EXPECT_TRUE(r.force_stream_in);
}

TEST(rc_Resource, TextRoundTripGivesTheSameValues)
{
  const rc_Resource r = sample();
  std::string text = write(r);
  // Each line has the member's name, a type letter (s for text, b for bool) and the value. Quotes
  // inside a text get a backslash, which is not part of the value in memory.
  EXPECT_EQ(text, "rc_Resource\n{\n"
                  "    class_id:s = \"Texture\"\n"
                  "    name:s = \"tex/ground \\\"wet\\\"\"\n"
                  "    src_file:s = \"art/ground.png\"\n"
                  "    is_streamable:b = true\n"
                  "    force_stream_in:b = false\n"
                  "}\n");

  struct Case {
    const char* class_name;
    bool streamable;
    bool force;
  } cases[] = {{"Texture", true, false}, {"LuaScript", false, true}, {"Mesh", true, true}, {"", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.class_name);
    // Starts from the sample so that the quoted name and the file path go through the round trip
    // in each case, the one with an empty class name included.
    rc_Resource in = sample();
    in.class_id.assign(c.class_name);
    in.is_streamable = c.streamable;
    in.force_stream_in = c.force;
    // Starts from the defaults, so anything that differs from them must have come out of the text.
    rc_Resource back;
    ASSERT_TRUE(parse_and_load(write(in), &back));
    EXPECT_STREQ(back.class_id.c_str(), c.class_name);
    EXPECT_EQ(back.class_id.hash(), calc_hash(c.class_name));
    EXPECT_STREQ(back.name.c_str(), in.name.c_str());
    EXPECT_EQ(back.name.length(), in.name.length());
    EXPECT_STREQ(back.src_file.c_str(), "art/ground.png");
    EXPECT_EQ(back.is_streamable, c.streamable);
    EXPECT_EQ(back.force_stream_in, c.force);
    EXPECT_EQ(back.header_flags(), in.header_flags());
  }
}

TEST(rc_Resource, LongTextsAreCutToTheirCapacities)
{
  // A class name longer than 27 characters keeps the hash of its full text, as every FixedName does.
  std::string long_class(40, 'c');
  std::string long_file(300, 'f');
  std::string text = "rc_Resource\n{\n    class_id:s = \"" + long_class + "\"\n    src_file:s = \"" + long_file +
                     "\"\n}\n";
  rc_Resource back;
  ASSERT_TRUE(parse_and_load(text, &back));
  // 27 characters and the terminator take 28 of the 32 bytes, which leaves 4 for the hash.
  EXPECT_EQ(std::string(back.class_id.c_str()), long_class.substr(0, 27));
  // The hash cannot be worked out again from the shortened text. It must be kept from the full
  // one, and it still tells apart long names that share their first 27 characters.
  EXPECT_EQ(back.class_id.hash(), calc_hash(long_class.c_str()));
  // With its terminator the text takes 252 of the 256 bytes.
  EXPECT_EQ(back.src_file.length(), 251u);
  EXPECT_EQ(std::string(back.src_file.c_str()), long_file.substr(0, 251));
}

TEST(rc_Resource, FlagsBecomeBitsZeroAndOneOfTheHeaderFlagsByte)
{
  struct Row {
    bool streamable;
    bool force;
    uint8_t flags;
  } rows[] = {
      {false, false, 0x00},
      {true, false, 0x01},
      {false, true, 0x02},
      {true, true, 0x03},
  };
  // Pins the bit values on which the table rests: both flags set give 0x01 | 0x02 = 0x03.
  static_assert(ResourceHeader::Streamable == 0x01 && ResourceHeader::ForceStreamIn == 0x02);
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.streamable << "/" << row.force);
    EXPECT_EQ(ResourceHeader::make_flags(row.streamable, row.force), row.flags);
    rc_Resource r;
    r.is_streamable = row.streamable;
    r.force_stream_in = row.force;
    EXPECT_EQ(r.header_flags(), row.flags);

    // The byte lands at offset 14 of the record header and reads back as the cache tests it.
    ResourceHeader h;
    h.flags = r.header_flags();
    // Zeroed first, so a set bit found at offset 14 was put there by the write.
    uint8_t raw[ResourceHeader::Size] = {};
    h.write(raw);
    EXPECT_EQ(raw[14], row.flags);
    ResourceHeader back;
    back.parse(raw);
    EXPECT_EQ((back.flags & ResourceHeader::Streamable) != 0, row.streamable);
    EXPECT_EQ((back.flags & ResourceHeader::ForceStreamIn) != 0, row.force);
  }
}

TEST(rc_Resource, TypeIsFoundByNameInTheFactoryTable)
{
  da::Factory make = da::find_factory("rc_Resource");
  ASSERT_NE(make, nullptr);
  da::Serializable* s = make();
  ASSERT_NE(s, nullptr);
  // Compared by address: every object of the type shares the one description.
  EXPECT_EQ(s->desc(), &rc_Resource::da_desc());
  auto* obj = static_cast<rc_Resource*>(s->instance());
  ASSERT_NE(obj, nullptr);
  // Asking for the interface of an object that already has one returns the same interface and
  // makes no second.
  EXPECT_EQ(da::find_or_create(obj), s);

  // The made object has the defaults and is reachable member by member through its interface.
  EXPECT_TRUE(s->is_string32("class_id"));
  EXPECT_TRUE(s->is_string256("src_file"));
  EXPECT_TRUE(s->is_bool("force_stream_in"));
  EXPECT_EQ(s->get_string32("class_id").hash(), calc_hash(""));
  EXPECT_FALSE(s->get_bool("is_streamable"));
  EXPECT_TRUE(s->set_string32("class_id", "Texture"));
  EXPECT_TRUE(s->set_bool("is_streamable", true));
  // Setting by name reaches the real member and brings its hash up to date, so code using the
  // object directly sees the change.
  EXPECT_EQ(obj->class_id.hash(), calc_hash("Texture"));
  EXPECT_EQ(obj->header_flags(), ResourceHeader::Streamable);

  // A second registration of the name is ignored: the first factory stays.
  uint32_t before = da::factory_count();
  // A null factory makes the check sharp: had it replaced the first one, the lookup below would
  // return null.
  da::register_factory("rc_Resource", nullptr);
  EXPECT_EQ(da::factory_count(), before);
  EXPECT_EQ(da::find_factory("rc_Resource"), make);

  // The interface is looked up by the object's address, so the entry is dropped before the object
  // is deleted and cannot be found for a later object at that address.
  da::Serializable::forget(obj);
  delete obj;
}

TEST(rc_Resource, DumpWritesEveryMemberToTheLogThroughTheDescription)
{
  rc_Resource r = sample();
  support::CaptureLog log;
  r.dump();
  // The dump adds the hash in brackets after the class name and leaves quotes in texts unescaped,
  // so unlike the save form it is not meant to be parsed.
  std::string expected = "class_id = \"Texture\" [" + hex(calc_hash("Texture")) +
                         "]\n"
                         "name = \"tex/ground \"wet\"\"\n"
                         "src_file = \"art/ground.png\"\n"
                         "is_streamable = true\n"
                         "force_stream_in = false\n";
  EXPECT_EQ(log.text(), expected);
  // One log line per member, all at the same level.
  ASSERT_EQ(log.lines().size(), 5u);
  for (const support::CapturedLine& line : log.lines()) EXPECT_EQ(line.level, LogLevel::Print);

  // Nested in another dump, the lines move two blanks in per level.
  log.clear();
  r.dump(1);
  EXPECT_TRUE(log.contains("  src_file = \"art/ground.png\"\n"));
  EXPECT_TRUE(log.contains("  force_stream_in = false\n"));
}

} // namespace
