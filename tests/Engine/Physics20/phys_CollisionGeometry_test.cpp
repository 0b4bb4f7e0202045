/*
 * Checks how collision geometry is read from a record and then found again through the resource
 * cache. The first tests pack a small mesh, put a header in front and call the object's own load
 * on a memory stream, covering both byte orders, an empty mesh, a reload and records that must be
 * refused. The fixture further down registers the class and goes through a whole package, so that
 * lookup by name and by handle can be compared. A refused record must log an error and leave the
 * geometry empty.
 */
#include "Engine/Physics20/phys_CollisionGeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_CollisionGeometry2.h"

namespace {

using phys::CollisionGeometry;
using support::CaptureLog;

// Header and payload of one record, as a resource class's load receives them.
std::vector<uint8_t> record(const std::string& payload, uint8_t version = CollisionGeometry::Version)
{
  // No class name is passed: the tests call load on an object they made themselves, so no class
  // has to be found from the record.
  return support::record_vector(nullptr, version, payload);
}

bool load(CollisionGeometry& g, const std::vector<uint8_t>& bytes, bool big_endian = false)
{
  // The stream is built over the caller's bytes, so these must live until load returns; a
  // temporary passed in the call does.
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  s.set_byte_order(big_endian ? io::BigEndian : io::LittleEndian);
  return g.load(s);
}

pack::CollisionGeometry2 two_triangles()
{
  pack::CollisionGeometry2 g;
  // The odd 0.5 in the last position gives the mesh a fraction, so swapped bytes or a conversion
  // through whole numbers would show up.
  g.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f};
  g.indices = {0, 1, 2, 0, 2, 3};
  return g;
}

TEST(CollisionGeometryRecord, ReadsBothByteOrders)
{
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    pack::CollisionGeometry2 src = two_triangles();
    src.big_endian = be;
    CollisionGeometry g("quad");
    ASSERT_TRUE(load(g, record(pack::write_CollisionGeometry2(src)), be));
    ASSERT_EQ(g.vertex_count(), 4u);
    ASSERT_EQ(g.triangle_count(), 2u);
    for (size_t i = 0; i < src.positions.size(); ++i) EXPECT_EQ(g.positions()[i], src.positions[i]) << i;
    for (size_t i = 0; i < src.indices.size(); ++i) EXPECT_EQ(g.indices()[i], src.indices[i]) << i;
  }
}

// Zero counts are valid and not a fault. The arrays stay null, so a user has to go by the counts
// before touching them.
TEST(CollisionGeometryRecord, EmptyGeometryLoadsWithoutStorage)
{
  CollisionGeometry g("empty");
  ASSERT_TRUE(load(g, record(pack::write_CollisionGeometry2({}))));
  EXPECT_EQ(g.vertex_count(), 0u);
  EXPECT_EQ(g.triangle_count(), 0u);
  EXPECT_EQ(g.positions(), nullptr);
  EXPECT_EQ(g.indices(), nullptr);
}

TEST(CollisionGeometryRecord, OtherVersionIsRefused)
{
  CaptureLog log;
  CollisionGeometry g("old");
  EXPECT_FALSE(load(g, record(pack::write_CollisionGeometry2(two_triangles()), 2)));
  EXPECT_TRUE(log.contains(LogLevel::Error, "CollisionGeometry2",
                           "version mismatch in \"old\": need 1, got 2; package must be rebuilt\n"));
  EXPECT_EQ(g.vertex_count(), 0u);
}

struct BadRecord {
  const char* what;
  std::string payload;
};

// Counts that the stream cannot hold and indices that reach past the vertices would make the mesh
// read outside its arrays; each is refused and the geometry stays empty.
TEST(CollisionGeometryRecord, InconsistentRecordsAreRefused)
{
  // Changes a fresh copy of the valid mesh before writing it. An override makes the stored count
  // differ from the data that follows.
  auto with = [](auto change) {
    pack::CollisionGeometry2 g = two_triangles();
    change(g);
    return pack::write_CollisionGeometry2(g);
  };
  std::string whole = pack::write_CollisionGeometry2(two_triangles());
  // A payload is a 4-byte vertex count, 12 bytes a vertex, the index count and the indices. The
  // count 0x40000000 is chosen with care: times 12 it is exactly three times 2 to the 32nd, so a
  // byte size kept in 32 bits would wrap to 0 and seem to fit. The cut at 4 + 48 ends just before
  // the index count, and the one at 4 + 20 inside the second vertex.
  const BadRecord cases[] = {
      {"vertex count past the end", with([](auto& g) { g.vertex_count_override = 5; })},
      {"huge vertex count", with([](auto& g) { g.vertex_count_override = 0x40000000; })},
      {"index count past the end", with([](auto& g) { g.index_count_override = 9; })},
      {"index count not three a triangle", with([](auto& g) { g.indices.pop_back(); })},
      {"index past the vertices", with([](auto& g) { g.indices[4] = 4; })},
      {"no index count", whole.substr(0, 4 + 12 * 4)},
      {"cut inside the positions", whole.substr(0, 4 + 20)},
      {"cut inside the indices", whole.substr(0, whole.size() - 2)},
      {"nothing after the header", ""},
  };
  for (const BadRecord& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureLog log;
    CollisionGeometry g("bad");
    EXPECT_FALSE(load(g, record(c.payload)));
    // The message must name the geometry, so that a bad record can be found among many.
    EXPECT_TRUE(log.contains(LogLevel::Error, "CollisionGeometry2", "\"bad\""));
    EXPECT_EQ(g.vertex_count(), 0u);
    EXPECT_EQ(g.triangle_count(), 0u);
  }
}

TEST(CollisionGeometryRecord, ReloadReplacesTheOldArrays)
{
  CollisionGeometry g("again");
  ASSERT_TRUE(load(g, record(pack::write_CollisionGeometry2(two_triangles()))));
  pack::CollisionGeometry2 one;
  one.positions = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  one.indices = {0, 1, 2};
  ASSERT_TRUE(load(g, record(pack::write_CollisionGeometry2(one))));
  EXPECT_EQ(g.vertex_count(), 3u);
  EXPECT_EQ(g.triangle_count(), 1u);
  // Element 3 is the x of the second vertex: 1 in the first mesh and 2 in the second, so old
  // positions left in place would be noticed.
  EXPECT_EQ(g.positions()[3], 2.0f);
}

class GeometryPackage : public ::testing::Test {
protected:
  void SetUp() override
  {
    CaptureLog quiet;
    // The cache is shared by the whole test program and is not shut down in the teardown, so it
    // may already be up.
    if (!ResourceCache::instance().initialized()) ResourceCache::instance().initialize();
    CollisionGeometry::register_class();
  }
  void TearDown() override
  {
    CaptureLog quiet;
    // Everything is unloaded while the class is still registered; the other order would leave
    // geometry in the cache without its class.
    ResourceCache::instance().unload_all();
    CollisionGeometry::unregister_class();
  }
};

TEST_F(GeometryPackage, LoadedGeometryIsFoundByNameAndHandle)
{
  pack::PackageWriter w;
  // The version comes from the packing side and not from the engine class, so the load fails if
  // the two ever drift apart.
  w.add(CollisionGeometry::ClassName, "wall", pack::write_CollisionGeometry2(two_triangles()),
        pack::CollisionGeometry2Version);
  pack::CollisionGeometry2 bad = two_triangles();
  // With four vertices the index 99 is outside, which makes this record fail while its neighbour
  // in the same package loads.
  bad.indices[0] = 99;
  w.add(CollisionGeometry::ClassName, "broken", pack::write_CollisionGeometry2(bad), pack::CollisionGeometry2Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  CaptureLog log;
  // The package as a whole still succeeds although one of its two records is refused.
  ASSERT_TRUE(ResourceCache::instance().load_package_stream(s, "Geo"));

  CollisionGeometry* g = phys::find_geometry("wall");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->triangle_count(), 2u);
  uint32_t h = phys::find_collision_geometry("wall");
  ASSERT_NE(h, 0u);
  // The handle and the name must lead to the same object, not to two copies of it.
  EXPECT_EQ(HandleTable::global().get(h), g);

  EXPECT_EQ(phys::find_geometry("broken"), nullptr);
  EXPECT_EQ(phys::find_collision_geometry("missing"), 0u);
  EXPECT_EQ(log.count("not found"), 0u); // looking up is quiet
}

} // namespace
