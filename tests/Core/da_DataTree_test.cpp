/*
 * Tests building, searching, copying and clearing a DataTree. Nodes are reached by numeric id or
 * by path, and create_root has to come before any add. The tree hands out its own copies of texts
 * through alloc_string and the wide variants, and attributes then point to them, so several tests
 * ask who owns a text and how long it lives. Failed lookups return null or -1 and log a message,
 * which CaptureLog collects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/da_DataTree.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/Core/da_TreeDump.h"

namespace {

// /a/b with attributes x (1) and y; /a/c.
struct SmallTree : ::testing::Test {
  DataTree t;
  // Ids are given in order of creation: the root is 0, then a is 1, b is 2 and c is 3. The value
  // -1 is also what a refused add_node returns.
  int32_t a = -1, b = -1, c = -1;
  void SetUp() override
  {
    t.create_root();
    a = t.add_node(0, "a");
    b = t.add_node(uint32_t(a), "b");
    c = t.add_node(uint32_t(a), "c");
    t.add_attribute(uint32_t(b), "x")->set_number(1.0f);
    t.add_attribute(uint32_t(b), "y")->set_string(t.alloc_string("why"));
  }
};

TEST_F(SmallTree, PathsFindNodesAndAttributes)
{
  EXPECT_EQ(t.get_node("/a/b"), t.node_at(uint32_t(b)));
  EXPECT_EQ(t.get_node_id("/a/c"), c);
  EXPECT_EQ(t.find_node("/a"), t.node_at(uint32_t(a)));
  ASSERT_NE(t.get_attribute("/a/b.x"), nullptr);
  EXPECT_FLOAT_EQ(t.get_attribute("/a/b.x")->get_number(), 1.0f);
  // '/' and '.' separate alike, and a leading '/' is optional.
  EXPECT_EQ(t.get_attribute("/a.b.y"), t.get_attribute("a/b/y"));
  EXPECT_STREQ(t.get_attribute("/a/b.y")->get_string(), "why");
  // "/a" names a node and not an attribute, so the result is null.
  EXPECT_EQ(t.get_attribute("/a"), nullptr);
  EXPECT_EQ(t.get_attribute("/a/b.z"), nullptr);
  EXPECT_EQ(t.get_attribute("/q/b.x"), nullptr);
}

TEST_F(SmallTree, LookupMessagesAndQuietFlag)
{
  support::CaptureLog log;
  // A lone '/' does not mean the root: it asks the root for a child with an empty name.
  EXPECT_EQ(t.get_node("/"), nullptr);
  EXPECT_TRUE(log.contains("\"/\" has no childs named \"\""));
  // Unlike get_attribute, get_node insists on the leading '/'.
  EXPECT_EQ(t.get_node("a/b"), nullptr);
  EXPECT_TRUE(log.contains("invalid path (a/b), should start with '/'"));
  EXPECT_EQ(t.get_node("/a/q"), nullptr);
  EXPECT_TRUE(log.contains("\"a\" has no childs named \"q\""));
  EXPECT_EQ(t.get_node("/a/b/"), nullptr); // trailing '/' is an empty component
  EXPECT_EQ(t.get_node(std::string(300, 'x').insert(0, "/").c_str()), nullptr);
  log.clear();
  t.set_quiet(true);
  EXPECT_EQ(t.get_node("a/b"), nullptr);
  EXPECT_EQ(t.get_node("/zz"), nullptr);
  EXPECT_TRUE(log.lines().empty());
  // Bad ids are reported whatever the quiet flag says.
  EXPECT_EQ(t.add_node(t.node_count(), "n"), -1);
  // The root, a, b and c use ids 0 to 3, so node_count() is the first id that is not valid.
  EXPECT_TRUE(log.contains("invalid parent ID (4), aborting add_node()"));
  EXPECT_EQ(t.add_attribute(99, "n"), nullptr);
  EXPECT_TRUE(log.contains("invalid node ID (99), aborting add_attribute()"));

  DataTree empty;
  log.clear();
  EXPECT_EQ(empty.get_node("/a"), nullptr);
  EXPECT_EQ(empty.get_attribute("/a.b"), nullptr);
  // One message for the node lookup and one for the attribute lookup.
  EXPECT_EQ(log.count("attempt to get node in empty tree, aborting"), 2u);
}

TEST_F(SmallTree, DuplicateNamesFindTheFirst)
{
  t.add_attribute(uint32_t(b), "x")->set_number(2.0f);
  // The second x is stored as well, but the search ends at the one added first.
  EXPECT_FLOAT_EQ(t.node_at(uint32_t(b))->find_attribute("x")->get_number(), 1.0f);
  int32_t b2 = t.add_node(uint32_t(a), "b");
  EXPECT_EQ(t.get_node("/a/b"), t.node_at(uint32_t(b)));
  EXPECT_NE(b2, b);
}

TEST_F(SmallTree, WildcardSearch)
{
  t.add_node(uint32_t(a), "bb");
  Array<DataNode*> nodes;
  // "b*" matches both b and bb, since '*' may stand for nothing; the results come in order of
  // creation.
  EXPECT_EQ(t.node_at(uint32_t(a))->find_children("b*", &nodes), 2u);
  EXPECT_STREQ(nodes[1]->name(), "bb");
  Array<da::Attribute*> attrs;
  // '?' is no wildcard here. If it stood for one character, x and y would both be found.
  EXPECT_EQ(t.node_at(uint32_t(b))->find_attributes("?", &attrs), 0u);
  EXPECT_EQ(t.node_at(uint32_t(b))->find_attributes("*", &attrs), 2u);
}

TEST_F(SmallTree, CopyIntoOwnSubtreeCopiesTheTreeAsItWas)
{
  // The target lies inside the source. The copy under /a/b must hold b and c as they were before
  // the call; following the new nodes as well would go on without end.
  EXPECT_TRUE(t.copy_node(t.node_at(uint32_t(a)), uint32_t(b), true));
  EXPECT_EQ(test::dump(t),
            "/\n/a\n/a/b\n  x:1=1\n  y:3=\"why\"\n/a/b/a\n/a/b/a/b\n  x:1=1\n  y:3=\"why\"\n/a/b/a/c\n/a/c\n");
  // Non-recursive copies take the attributes only.
  EXPECT_TRUE(t.copy_node(t.node_at(uint32_t(b)), 0, false));
  EXPECT_NE(t.get_attribute("/b.y"), nullptr);
  EXPECT_EQ(t.get_node("/b")->child_count(), 0u);
  EXPECT_FALSE(t.copy_node(nullptr, 0, true));
}

TEST_F(SmallTree, CopyFromAnotherTreeOwnsItsTexts)
{
  DataTree other;
  other.create_root();
  t.get_attribute("/a/b.x")->set_source_text(t.alloc_string("$(w)"));
  EXPECT_TRUE(other.copy_node(t.get_node("/a"), 0, true));
  std::string before = test::dump(other);
  // These pointers are taken before t is cleared and read after it, so they hold good only if the
  // copy allocated its texts in the other tree.
  const char* copied = other.get_attribute("/a/b.y")->get_string();
  const char* src = other.get_attribute("/a/b.x")->source_text();
  t.clear();
  EXPECT_STREQ(copied, "why");
  EXPECT_STREQ(src, "$(w)");
  EXPECT_EQ(test::dump(other), before);
}

TEST(DataTree, DefinesProbeAndOverwrite)
{
  DataTree t;
  t.create_root();
  // d0 to d63 fill the table, so one more name is dropped. Redefining d10 still works because it
  // already has its place.
  for (int i = 0; i < 64; ++i) t.add_define(("d" + std::to_string(i)).c_str(), std::to_string(i).c_str());
  t.add_define("d65", "dropped");
  EXPECT_EQ(t.find_define("d65"), nullptr);
  EXPECT_STREQ(t.find_define("d10"), "10");
  t.add_define("d10", "ten");
  EXPECT_STREQ(t.find_define("d10"), "ten");
  t.clear_defines();
  EXPECT_EQ(t.find_define("d10"), nullptr);
}

TEST(DataTree, ClearAndRecreate)
{
  DataTree t;
  EXPECT_EQ(t.root(), -1);
  t.create_root();
  t.add_node(0, "x");
  t.add_attribute(1, "a")->set_bool(true);
  t.clear();
  EXPECT_EQ(t.root(), -1);
  EXPECT_EQ(t.node_count(), 0u);
  t.create_root();
  EXPECT_EQ(t.root(), 0);
  EXPECT_STREQ(t.node_at(0)->name(), "/");
  EXPECT_EQ(t.node_at(1), nullptr);
  EXPECT_EQ(t.node_id(t.node_at(0)), 0);
  DataTree other;
  other.create_root();
  // A node of another tree has no id here, even though it is that tree's root.
  EXPECT_EQ(t.node_id(other.node_at(0)), -1);
}

TEST(DataTree, WideStringsFromUtf8AreCut)
{
  DataTree t;
  t.create_root();
  std::string longer(5000, 'a');
  const char16_t* w = t.alloc_wstring_utf8(longer.c_str());
  // The 5000 characters are cut to 4095 units, which with the terminator make 4096.
  EXPECT_EQ(utf16_length(w), 4095u);
  EXPECT_EQ(t.alloc_string(nullptr), nullptr);
  // The two UTF-8 bytes become a single UTF-16 unit.
  const char16_t* e = t.alloc_wstring_utf8("\xC3\xA9");
  EXPECT_EQ(e[0], u'\u00e9');
}

TEST(DataTree, ManyNodesStayAddressable)
{
  DataTree t;
  t.create_root();
  for (int i = 0; i < 5000; ++i) {
    int32_t id = t.add_node(0, ("n" + std::to_string(i)).c_str());
    // The root holds id 0, so the node made in round i gets i + 1. The loop stops at the first
    // mismatch because later steps rely on the id.
    ASSERT_EQ(id, i + 1);
    t.add_attribute(uint32_t(id), "v")->set_number(float(i));
  }
  // Looks up a node from the middle once the tree has stopped growing, so growth must not have
  // lost or mixed up earlier entries.
  EXPECT_FLOAT_EQ(t.get_attribute("/n4321.v")->get_number(), 4321.0f);
  EXPECT_EQ(t.attribute_count(), 5000u);
}

} // namespace
