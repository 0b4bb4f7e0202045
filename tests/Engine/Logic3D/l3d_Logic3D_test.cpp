/*
 * Drives the Logic3D resource classes from packed bytes to the objects looked up by name. The
 * fixture brings up the resource cache and the module, helpers build small graph, marker and
 * trigger descriptions, and the pack writers turn these into payloads. load() wraps a payload in a
 * one-record package, and get() fetches the result by name, null when the record was refused. The
 * tests compare lookups, transforms, variables and exact dump text, then feed in records with
 * another version or with counts and indices that do not fit. Cache and module are singletons, so
 * the teardown has to undo what a test loaded.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/core_HString.h"
#include "Core/core_HandleTable.h"
#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Engine/Logic3D/l3d_GraphSet.h"
#include "Engine/Logic3D/l3d_Logic3DModule.h"
#include "Engine/Logic3D/l3d_MarkerSet.h"
#include "Engine/Logic3D/l3d_TriggerSet.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_GraphSet2.h"
#include "tools/pack/pack_MarkerSet2.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_TriggerSet2.h"

namespace logic3d_test {

// The module up for each test; sets come from packages loaded through the resource cache.
class Logic3DTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The cache is up before the module, whose initialization registers the three set classes that
    // a loaded package needs.
    ResourceCache::instance().initialize();
    ASSERT_TRUE(l3d::Logic3DModule::instance().on_initialize(nullptr));
  }
  void TearDown() override
  {
    // Packages are unloaded before the module goes down, so the sets leave the cache while their
    // classes are still registered.
    for (const std::string& p : packages) ResourceCache::instance().unload_package(p.c_str());
    l3d::Logic3DModule::instance().on_uninitialize();
  }
  // Returns whether the package loaded, which says nothing about the record: a refused record is
  // dropped and the load can still succeed. Tests for bad records therefore look at the log and at
  // get() instead.
  bool load(const char* cls, const std::string& name, const std::string& payload, uint8_t version)
  {
    pack::PackageWriter w;
    w.add(cls, name, payload, version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    // The running count makes the name unique within a test (pkg-0, pkg-1 and so on), since
    // load_package_once is meant to load a given name a single time. The name is kept before the
    // load, so the teardown also covers a load that fails.
    const std::string package = "pkg-" + std::to_string(packages.size());
    packages.push_back(package);
    return ResourceCache::instance().load_package_once(s, package.c_str());
  }
  template <class T>
  T* get(const char* name)
  {
    // Swallows what the cache logs during the lookup, because several tests ask for records that
    // are expected to be missing.
    support::CaptureLog quiet;
    // The cast is unchecked; it relies on the cache having looked among the records of T's own
    // class name.
    return static_cast<T*>(ResourceCache::instance().get(T::class_name(), HString(name)));
  }
  std::vector<std::string> packages;
};

// Straight edges along x from 0 to 10 at the given heights.
pack::GraphSet2Graph ladder(const std::string& name, std::vector<float> heights)
{
  pack::GraphSet2Graph g;
  g.name = name;
  // The uid carries the number of edges, so three heights give 0xAB03, the value the dump test
  // expects in brackets.
  g.uid = 0xAB00 + uint32_t(heights.size());
  for (float y : heights) g.curves.push_back(pack::write_Curve({{0, y, 0}, {10, y, 0}}));
  // Every edge joins vertex 0 to vertex 1, even though the curves start and end at different
  // heights. The vertices themselves get no position here.
  for (uint32_t i = 0; i < heights.size(); ++i) g.edges.push_back({0, 1});
  g.vertices.resize(2);
  // The vertex lists have to mirror the edge pairs: each edge leaves vertex 0 and enters vertex 1.
  // The refusal test breaks this agreement on purpose.
  for (uint32_t i = 0; i < heights.size(); ++i) {
    g.vertices[0].out_edges.push_back(i);
    g.vertices[1].in_edges.push_back(i);
  }
  return g;
}

// This helper and the next three set the type together with the one value member that belongs to
// it; the other value members keep their defaults.
pack::Logic3DVar ivar(const char* name, int32_t i)
{
  pack::Logic3DVar v;
  v.name = name, v.type = l3d::VarInt, v.i = i;
  return v;
}
pack::Logic3DVar fvar(const char* name, float f)
{
  pack::Logic3DVar v;
  v.name = name, v.type = l3d::VarFloat, v.f = f;
  return v;
}
pack::Logic3DVar bvar(const char* name, uint32_t b)
{
  pack::Logic3DVar v;
  v.name = name, v.type = l3d::VarBool, v.b = b;
  return v;
}
pack::Logic3DVar svar(const char* name, const char* text)
{
  pack::Logic3DVar v;
  v.name = name, v.type = l3d::VarString, v.s = text;
  return v;
}
// Sets a type and no value, for type numbers that the dump has no text for.
pack::Logic3DVar typed_var(const char* name, uint32_t type)
{
  pack::Logic3DVar v;
  v.name = name, v.type = type;
  return v;
}

void expect_vec(const Vector3& v, float x, float y, float z)
{
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

} // namespace logic3d_test

using namespace logic3d_test;

TEST_F(Logic3DTest, ModuleRegistersAndRemovesTheClassesInItsOrders)
{
  l3d::Logic3DModule& m = l3d::Logic3DModule::instance();
  EXPECT_STREQ(m.name(), "Logic3D");
  // The fixture has already initialized the module, so it is taken down first; the capture then
  // sees exactly one full round of registering and removing.
  m.on_uninitialize();
  support::CaptureLog log;
  m.on_initialize(nullptr);
  m.on_uninitialize();
  std::vector<std::string> lines;
  // Keeps just the lines about classes, so other messages logged during the round do not disturb
  // the count of six.
  for (const auto& l : log.lines())
    if (l.text.find("class ") != std::string::npos) lines.push_back(l.text);
  ASSERT_EQ(lines.size(), 6u) << log.text();
  EXPECT_NE(lines[0].find("\"MarkerSet2\" class registered"), std::string::npos);
  EXPECT_NE(lines[1].find("\"GraphSet2\" class registered"), std::string::npos);
  EXPECT_NE(lines[2].find("\"TriggerSet2\" class registered"), std::string::npos);
  // Removal is not the reverse of registration: TriggerSet2 goes first, but MarkerSet2 goes before
  // GraphSet2 although it was registered before it.
  EXPECT_NE(lines[3].find("\"TriggerSet2\" class un-registered"), std::string::npos);
  EXPECT_NE(lines[4].find("\"MarkerSet2\" class un-registered"), std::string::npos);
  EXPECT_NE(lines[5].find("\"GraphSet2\" class un-registered"), std::string::npos);
  // Brings the module up again so that the teardown finds it in the state it expects.
  m.on_initialize(nullptr);
}

TEST_F(Logic3DTest, GraphsByNameWithTheDummyForMissingOnes)
{
  pack::GraphSet2Desc d;
  // Indices 0 and 1 share the name "path" and index 2 is the unique "side", which covers both the
  // ambiguous and the plain lookup.
  d.graphs = {ladder("path", {0}), ladder("path", {1, 2}), ladder("side", {3})};
  ASSERT_TRUE(load("GraphSet2", "tile", pack::write_GraphSet2(d), l3d::GraphSet::Version));
  const uint32_t handle = l3d::GraphSet::find_handle("tile");
  ASSERT_NE(handle, 0u);
  auto* set = static_cast<l3d::GraphSet*>(HandleTable::global().get(handle));
  ASSERT_EQ(set, get<l3d::GraphSet>("tile"));
  {
    support::CaptureLog quiet;
    EXPECT_EQ(l3d::GraphSet::find_handle("elsewhere"), 0u);
  }

  support::CaptureLog log;
  l3d::Graph* path = set->get_graph("path");
  EXPECT_EQ(path, set->graph(0));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "l3d::GraphSet",
                           "there are 2 graphs with name \"path\" in \"tile\", returning first"));
  log.clear();
  EXPECT_EQ(set->get_graph("side"), set->graph(2));
  EXPECT_TRUE(log.lines().empty());
  // Names are compared with case, so "Path" does not match "path". The caller gets the shared
  // dummy graph instead of null and can use it without a check.
  l3d::Graph* none = set->get_graph("Path");
  EXPECT_EQ(none, &l3d::GraphSet::dummy_graph());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "l3d::GraphSet", "graph \"Path\" of not found in \"tile\", returning dummy"));
  EXPECT_EQ(none->uid, 0xFFFFFFFFu);
  EXPECT_EQ(none->name, nullptr);
  EXPECT_EQ(none->edge_count(), 0u);
  // The value -7 is a marker: the dummy has no edges, so the search returns -1 and must leave the
  // output untouched.
  float t = -7;
  EXPECT_EQ(none->find_nearest_edge(Vector3{0, 0, 0}, 100.0f, 0, &t, nullptr), -1);
  EXPECT_EQ(t, -7.0f);
}

TEST_F(Logic3DTest, NearestEdgeFromAStartEdge)
{
  pack::GraphSet2Desc d;
  // The heights are deliberately unsorted, so an edge's index says nothing about its distance. For
  // a point at height 9 the distances are 9, 4, 1, 11 and 7, which makes edge 2 the nearest.
  d.graphs = {ladder("rungs", {0, 5, 10, -2, 2})};
  ASSERT_TRUE(load("GraphSet2", "rungs", pack::write_GraphSet2(d), l3d::GraphSet::Version));
  const l3d::Graph* g = get<l3d::GraphSet>("rungs")->graph(0);
  ASSERT_EQ(g->edge_count(), 5u);
  struct Case {
    Vector3 point;
    float radius;
    uint32_t start;
    int32_t edge;
    float t, y;
  };
  // With start 3 only heights -2 and 2 remain. Height 0.5 is 2.5 and 1.5 away from them, so edge 4
  // wins; height 0 is 2 away from both, so edge 3 wins the tie. The curves run from x 0 to 10, and
  // the expected t equals the x of the nearest point.
  const Case cases[] = {
      {{4, 9, 0}, 20, 0, 2, 4, 10},   // nearest overall
      {{4, 9, 0}, 20, 2, 2, 4, 10},   // the start edge itself nearest
      {{6, 0.5f, 0}, 20, 3, 4, 6, 2}, // edges before the start are not searched
      {{3, 0, 0}, 20, 3, 3, 3, -2},   // -2 and 2 equally near: the lower index
      {{3, 0, 0}, 20, 0, 0, 3, 0},
  };
  for (const Case& c : cases) {
    // Outputs start from values no case expects, so a result that was never written cannot pass.
    float t = -1;
    Vector3 p{-1, -1, -1};
    EXPECT_EQ(g->find_nearest_edge(c.point, c.radius, c.start, &t, &p), c.edge);
    EXPECT_NEAR(t, c.t, 1e-3f);
    expect_vec(p, c.t, c.y, 0);
  }
  // Out of reach, or a start past the edges: -1 with the outputs as they were.
  float t = -1;
  Vector3 p{-1, -1, -1};
  EXPECT_EQ(g->find_nearest_edge(Vector3{5, 50, 0}, 10.0f, 1.0f, 0, &t, &p), -1);
  support::AssertProbe probe;
  // The point lies right on edge 0, so the start index alone explains the -1: 5 is the first value
  // past the five edges.
  EXPECT_EQ(g->find_nearest_edge(Vector3{5, 0, 0}, 10.0f, 5, &t, &p), -1);
  EXPECT_TRUE(probe.reported("start_edge_i < _edge.count()"));
  EXPECT_EQ(t, -1.0f);
  expect_vec(p, -1, -1, -1);
}

TEST_F(Logic3DTest, GraphDump)
{
  pack::GraphSet2Desc d;
  pack::GraphSet2Graph g = ladder("path", {0, 5, 10});
  d.graphs = {g};
  ASSERT_TRUE(load("GraphSet2", "tile", pack::write_GraphSet2(d), l3d::GraphSet::Version));
  support::CaptureLog log;
  get<l3d::GraphSet>("tile")->dump(0);
  // Nodes are numbered from 1 here, though vertices are indexed from 0. The printed points match
  // the two ends of edge 0, at height 0, and not those of the edges at 5 and 10.
  EXPECT_EQ(log.text(), "tile  \n1 graphs(s) :\n"
                        "  Graph \"path\" [0000AB03]\n"
                        "    3 edges, 2 nodes\n"
                        "    #1 node: 0 in edges, 3 out edges.\n"
                        "        0.00 0.00 0.00\n"
                        "    #2 node: 3 in edges, 0 out edges.\n"
                        "        10.00 0.00 0.00\n");
}

TEST_F(Logic3DTest, GraphRecordsOfAnotherVersionOrWithIndicesOutsideAreRefused)
{
  {
    support::CaptureLog log;
    // The result of the load is ignored; what counts is the error in the log and the failing
    // lookup.
    load("GraphSet2", "v5", pack::write_GraphSet2({{ladder("path", {0})}}), 5);
    EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::GraphSet",
                             "version mismatch in \"v5\": need 4, got 5; package must be rebuilt"));
    EXPECT_EQ(get<l3d::GraphSet>("v5"), nullptr);
  }
  // Starts from a valid graph with two edges and two vertices and lets f spoil one thing, so a
  // refusal can be traced to that change.
  const auto edit = [](auto f) {
    pack::GraphSet2Graph g = ladder("path", {0, 1});
    f(g);
    return pack::write_GraphSet2({{g}});
  };
  // The padded text takes 8 bytes after the 8-byte header, which puts the count at offset 16.
  // Overwriting its first three bytes turns a little-endian 1 into 0x00FFFFFF, or 16,777,215
  // graphs, far more than the payload can hold.
  std::string huge = pack::write_GraphSet2({{ladder("path", {0})}});
  // The graph count follows the 8-byte name table header and its one padded text "path".
  huge[8 + 8] = char(0xFF), huge[8 + 9] = char(0xFF), huge[8 + 10] = char(0xFF);
  // Both index cases use 2, the first value outside the two vertices and two edges, so an
  // off-by-one in the bounds check would show up.
  const struct {
    const char* what;
    std::string payload;
  } cases[] = {
      {"edge to no vertex", edit([](pack::GraphSet2Graph& g) { g.edges[1].second = 2; })},
      {"vertex with no such edge", edit([](pack::GraphSet2Graph& g) { g.vertices[0].out_edges.push_back(2); })},
      {"more edges than curves", edit([](pack::GraphSet2Graph& g) { g.curves.pop_back(); })},
      {"graph count past the bytes", huge},
  };
  for (const auto& c : cases) {
    support::CaptureLog log;
    // A separate record name for each case keeps a lookup from being answered by another case's
    // record.
    const std::string name = std::string("bad ") + c.what;
    load("GraphSet2", name, c.payload, l3d::GraphSet::Version); // the package loads; the record is dropped
    EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::GraphSet", "record refused")) << c.what << log.text();
    EXPECT_EQ(get<l3d::GraphSet>(name.c_str()), nullptr) << c.what;
  }
}

namespace logic3d_test {

// The uid is 0x100 plus the name's length, so "gate" gets 0x104 and "turned" 0x106 in the dump.
// Names of equal length share a uid.
pack::MarkerSet2Marker marker(const std::string& name, float x = 0)
{
  pack::MarkerSet2Marker m;
  m.name = name;
  m.uid = 0x100 + uint32_t(name.size());
  m.pos[0] = x;
  return m;
}

} // namespace logic3d_test

TEST_F(Logic3DTest, MarkersByPatternInSetOrder)
{
  pack::MarkerSet2Desc d;
  d.markers = {marker("locator_end", 1), marker("locator_end2", 2), marker("locator_begin", 3), marker("", 4)};
  ASSERT_TRUE(load("MarkerSet2", "tile", pack::write_MarkerSet2(d), l3d::MarkerSet::Version));
  const uint32_t handle = l3d::MarkerSet::find_handle("tile");
  ASSERT_NE(handle, 0u);
  auto* set = static_cast<l3d::MarkerSet*>(HandleTable::global().get(handle));
  Array<l3d::Marker*> out(&mem::tmp_mem());
  // The array already holds a marker that the pattern does not match, so appending can be told
  // from overwriting. The return value counts the matches, 2, and not the array's new length, 3.
  l3d::Marker* already = set->marker(2);
  out.add(1, &already);
  EXPECT_EQ(set->find("locator_end*", &out), 2u);
  ASSERT_EQ(out.count(), 3u); // appended, not emptied first
  EXPECT_STREQ(out[1]->name, "locator_end");
  EXPECT_STREQ(out[2]->name, "locator_end2");
  // With a null array the matches are counted and nothing is stored.
  EXPECT_EQ(set->find("locator_*", nullptr), 3u);
  EXPECT_EQ(set->find("*", nullptr), 4u); // the empty name is a name
}

TEST_F(Logic3DTest, MarkerTransformsVariablesAndDump)
{
  pack::MarkerSet2Marker box = marker("gate");
  box.group = "gates";
  box.pos[0] = 4, box.pos[1] = 5, box.pos[2] = 6;
  box.extent[0] = 1, box.extent[1] = 2, box.extent[2] = 3;
  // The value 5 checks that a nonzero bool other than 1 reads as true. Type 9 has no known value
  // format and tests how the dump copes with it.
  box.vars = {ivar("count", -3), fvar("speed", 2.5f), bvar("on", 5), bvar("off", 0), svar("kind", "ring"),
              typed_var("odd", 9)};
  pack::MarkerSet2Marker turned = marker("turned");
  // A quaternion with y and w at 0.7071068 is a quarter turn about the y axis, which the dump
  // shows as a heading of 90 degrees.
  turned.rot[1] = 0.7071068f, turned.rot[3] = 0.7071068f;
  pack::MarkerSet2Desc d;
  d.markers = {box, turned};
  ASSERT_TRUE(load("MarkerSet2", "tile", pack::write_MarkerSet2(d), l3d::MarkerSet::Version));
  l3d::MarkerSet* set = get<l3d::MarkerSet>("tile");
  ASSERT_NE(set, nullptr);
  const l3d::Marker& m = *set->marker(0);

  Matrix4 x;
  m.get_xform(&x);
  // The extent is a half size: 1, 2, 3 become scales of 2, 4, 6, which stretch a unit cube to the
  // marker's full box.
  const float diagonal[4] = {2, 4, 6, 1};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(x(i, i), diagonal[i]);
  expect_vec(x.translation(), 4, 5, 6);
  EXPECT_EQ(x(3, 3), 1.0f);
  EXPECT_EQ(x(0, 1), 0.0f);
  // The same matrix is reused while it still holds the scale, so the call has to overwrite the
  // diagonal and not merely the translation.
  m.get_xform_unscaled(&x);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(x(i, i), 1.0f);
  expect_vec(x.translation(), 4, 5, 6);

  ASSERT_EQ(m.var_count(), 6u);
  EXPECT_STREQ(m.var_name(0), "count");
  EXPECT_EQ(m.var_int(0), -3);
  EXPECT_EQ(m.var_type(1), uint32_t(l3d::VarFloat));
  EXPECT_FLOAT_EQ(m.var_float(1), 2.5f);
  EXPECT_TRUE(m.var_bool(2));
  EXPECT_FALSE(m.var_bool(3));
  EXPECT_STREQ(m.var_string(4), "ring");
  support::AssertProbe probe;
  // Six variables make 6 the first index outside. The accessors report the assertion and then
  // still return a neutral value, null for a name and 0 for an int.
  EXPECT_EQ(m.var_name(6), nullptr);
  EXPECT_EQ(m.var_int(7), 0);
  EXPECT_TRUE(probe.reported("var_i < _var.count()"));

  support::CaptureLog log;
  set->dump(0);
  // The variable of unknown type prints its name and an equals sign but no value and no line end,
  // so the next marker's heading follows on the same line.
  EXPECT_EQ(log.text(), "tile  \n2 marker(s) :\n"
                        "  Marker \"gate\" [00000104]\n"
                        "    group    = gates\n"
                        "    pos      = {4.00, 5.00, 6.00}\n"
                        "    extent   = {1.00, 2.00, 3.00}\n"
                        "    rot-HBP  = {0.00, 0.00, 0.00}\n"
                        "    vars (6)\n"
                        "      \"count\" =   -3 (int)\n"
                        "      \"speed\" =   2.500000 (float)\n"
                        "      \"on\" =   true (bool)\n"
                        "      \"off\" =   false (bool)\n"
                        "      \"kind\" =   \"ring\" (string)\n"
                        "      \"odd\" = "
                        "  Marker \"turned\" [00000106]\n"
                        "    group    = <none>\n"
                        "    pos      = {0.00, 0.00, 0.00}\n"
                        "    extent   = {0.00, 0.00, 0.00}\n"
                        "    rot-HBP  = {90.00, 0.00, 0.00}\n"
                        "    vars (0)\n");
}

TEST_F(Logic3DTest, MarkerRecordsOfAnotherVersionOrPastTheirBytesAreRefused)
{
  support::CaptureLog log;
  load("MarkerSet2", "v4", pack::write_MarkerSet2({{marker("a")}}), 4);
  EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::MarkerSet",
                           "version mismatch in \"v4\": need 5, got 4; package must be rebuilt"));
  pack::MarkerSet2Marker many = marker("many");
  many.vars = {ivar("a", 1)};
  std::string p = pack::write_MarkerSet2({{many}});
  // The variable count goes from 1 to 127 while the bytes of a single variable follow, so the
  // reader has to notice the shortage before it walks the variables.
  p[p.size() - 16] = char(0x7F); // the variable count's low byte
  load("MarkerSet2", "many", p, l3d::MarkerSet::Version);
  EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::MarkerSet", "variables past the record"));
  EXPECT_EQ(get<l3d::MarkerSet>("many"), nullptr);
}

namespace logic3d_test {

// The orientation is the identity quaternion, with w last. The scale stays at the writer's
// default, which the dump shows as 1 on each axis.
pack::TriggerSet2Trigger trigger(const std::string& name)
{
  pack::TriggerSet2Trigger t;
  t.name = name;
  t.position[0] = 1, t.position[1] = 2, t.position[2] = 3;
  t.orientation[3] = 1;
  return t;
}

} // namespace logic3d_test

TEST_F(Logic3DTest, TriggerDumpAndRelease)
{
  pack::TriggerSet2Trigger a = trigger("door");
  // Shape 2 and action 12 have no name: the dump prints <unknown> for the shape and an empty text
  // for the action. The parameter -1 appears both signed and as FFFFFFFF.
  a.shape = 2;
  a.enter_action = 12;
  a.enter_param = -1;
  a.leave_action = l3d::ActionGameEvent;
  a.leave_text = "qw.Closed";
  a.leave_param = 7;
  // Two flag bits are set, so both flag lines read yes; the second trigger leaves them at zero and
  // both read no.
  a.flags = 3;
  a.actor_tags = 0x11;
  a.vars = {ivar("n", 4), fvar("f", 0.5f), bvar("b", 2), svar("s", "x"), typed_var("z", 7)};
  pack::TriggerSet2Trigger b = trigger("zone");
  b.shape = l3d::TriggerBox;
  b.enter_action = l3d::ActionScript;
  pack::TriggerSet2Desc d;
  d.triggers = {a, b};
  ASSERT_TRUE(load("TriggerSet2", "tile", pack::write_TriggerSet2(d), l3d::TriggerSet::Version));
  l3d::TriggerSet* set = get<l3d::TriggerSet>("tile");
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->trigger_count(), 2u);
  const l3d::Trigger& t = set->trigger(0);
  EXPECT_STREQ(t.leave_text, "qw.Closed");
  EXPECT_EQ(t.var_int(0), 4);
  EXPECT_STREQ(t.var_string(3), "x");
  support::AssertProbe probe;
  EXPECT_EQ(t.var_name(5), nullptr);
  EXPECT_TRUE(probe.reported("var_i < _var_count"));

  support::CaptureLog log;
  set->dump(0);
  EXPECT_EQ(log.text(), "tile  \n2 trigger(s) :\n"
                        "  [0] \"door\" \n"
                        "  position     : {1.000 2.000 3.000}\n"
                        "  scale        : {1.000 1.000 1.000}\n"
                        "  orientation  : {0.000 0.000 0.000 1.000}\n"
                        "  shape        : <unknown>\n"
                        "  enter-action : \n"
                        "    param      : \"\" (-1 FFFFFFFF)\n"
                        "  leave-action : GameEvent\n"
                        "    param      : \"qw.Closed\" (7 00000007)\n"
                        "  flags\n"
                        "    auto-reactivate   : yes\n"
                        "    activate-on-spawn : yes\n"
                        "  actor-tags (00000011)\n"
                        "  vars (5)\n"
                        "    \"n\" = 4 (int)\n"
                        "    \"f\" = 0.500000 (float)\n"
                        "    \"b\" = true (bool)\n"
                        "    \"s\" = \"x\" (string)\n"
                        "    \"z\" = "
                        "  [1] \"zone\" \n"
                        "  position     : {1.000 2.000 3.000}\n"
                        "  scale        : {1.000 1.000 1.000}\n"
                        "  orientation  : {0.000 0.000 0.000 1.000}\n"
                        "  shape        : Box\n"
                        "  enter-action : Script\n"
                        "    param      : \"\" (0 00000000)\n"
                        "  leave-action : None\n"
                        "    param      : \"\" (0 00000000)\n"
                        "  flags\n"
                        "    auto-reactivate   : no\n"
                        "    activate-on-spawn : no\n"
                        "  actor-tags (00000000)\n"
                        "  vars (0)\n");

  // Release empties the triggers and the name table but leaves the object usable: it still knows
  // its own name, and a dump lists zero triggers instead of touching freed data.
  EXPECT_TRUE(set->release());
  EXPECT_EQ(set->trigger_count(), 0u);
  EXPECT_EQ(set->name_count(), 0u);
  log.clear();
  set->dump(0);
  EXPECT_EQ(log.text(), "tile  \n0 trigger(s) :\n");
}

TEST_F(Logic3DTest, TriggerRecordsOfAnotherVersionOrWithNineVariablesAreRefused)
{
  support::CaptureLog log;
  load("TriggerSet2", "v4", pack::write_TriggerSet2({{trigger("a")}}), 4);
  EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::TriggerSet",
                           "version mismatch in \"v4\": need 5, got 4; package must be rebuilt"));
  pack::TriggerSet2Trigger nine = trigger("nine");
  // Forces the stored count to 9 without adding variables. The valid trigger "ok" comes first to
  // show that one bad trigger costs the whole set, not just itself.
  nine.var_count = 9;
  load("TriggerSet2", "nine", pack::write_TriggerSet2({{trigger("ok"), nine}}), l3d::TriggerSet::Version);
  EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::TriggerSet", "variables in a trigger (9), record refused"));
  EXPECT_EQ(get<l3d::TriggerSet>("nine"), nullptr);
  std::string cut = pack::write_TriggerSet2({{trigger("a"), trigger("b")}});
  // Missing a single byte is enough: the second trigger no longer fits, so the announced count of
  // 2 is refused.
  cut.resize(cut.size() - 1);
  load("TriggerSet2", "cut", cut, l3d::TriggerSet::Version);
  EXPECT_EQ(get<l3d::TriggerSet>("cut"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "l3d::TriggerSet", "triggers past the record (2)"));
}
