// "ClipMesh2" records from the content library's writer in either byte order, their tags and
// materials, the world scale, the dump, and the records refused.
#include "Engine/Physics20/phys_ClipMesh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_ClipMesh2.h"

namespace {

using phys::ClipMesh;

// Puts the resource header in front of the payload. The version is a parameter so that a test can
// claim one the loader does not accept.
std::vector<uint8_t> clip_record(const std::string& payload, uint8_t version = ClipMesh::Version)
{
  return support::record_vector(ClipMesh::ClassName, version, payload);
}

bool load_clip(ClipMesh& c, const pack::ClipMesh2& m, uint8_t version = ClipMesh::Version)
{
  const std::vector<uint8_t> bytes = clip_record(pack::write_ClipMesh2(m), version);
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  // The stream must be set to the order the payload was written in, because nothing here asks the
  // loader to find it out from the bytes.
  s.set_byte_order(m.big_endian ? io::BigEndian : io::LittleEndian);
  return c.load(s);
}

// Two triangles of a square: one of "rock", one of "ice"; tags "solid" (bit 0) and "grip" (bits 2-3).
pack::ClipMesh2 square()
{
  pack::ClipMesh2 m;
  m.names = {"solid", "grip", "rock", "ice"};
  // A tag is given as mask, shift, a reserved value and an index into the names. The 7 is there to
  // show that the reserved value survives loading.
  m.tags = {{0x01, 0, 7, 0}, {0x0C, 2, 0, 1}};
  m.materials = {{2, 0x09}, {3, 0x00}};
  m.value = 0.75f;
  m.positions = {0, 0, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2};
  m.indices = {0, 1, 2, 0, 2, 3};
  // One material index per triangle, pointing into the materials above and not into the names.
  m.materials_of = {0, 1};
  return m;
}

// Runs inside a physics world, because loading applies the world's scale; each test calls start
// before it loads a mesh.
class ClipMeshes : public phystest::WorldTest {};

TEST_F(ClipMeshes, RecordsInEitherByteOrderWithTheirTagsAndMaterials)
{
  start("scale = 2\n");
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    pack::ClipMesh2 m = square();
    m.big_endian = be;
    ClipMesh c("square");
    ASSERT_TRUE(load_clip(c, m));
    const phys::ClipMeshData& d = c.data();
    // The counts are asserted first, since the lines below index the arrays directly.
    ASSERT_EQ(d.vertex_count(), 4u);
    ASSERT_EQ(d.triangle_count(), 2u);
    EXPECT_EQ(d.value(), 0.75f);
    // The world scale of 2 doubles every stored position.
    for (size_t i = 0; i < m.positions.size(); ++i) EXPECT_EQ(d.positions()[i], 2 * m.positions[i]) << i;
    EXPECT_EQ(d.indices()[5], 3u);
    EXPECT_EQ(d.triangle_materials()[1], 1u);
    ASSERT_EQ(d.tag_count(), 2u);
    EXPECT_STREQ(d.tag(1).name, "grip");
    EXPECT_EQ(d.tag(0).reserved, 7u);
    ASSERT_EQ(d.material_count(), 2u);
    EXPECT_STREQ(d.material(0).name, "rock");
    // grip: mask 0x0C, shift 2 on 0x09 (bits 0 and 3) gives 2; solid: yes on rock, no on ice.
    EXPECT_EQ(d.tag(1).value(d.material(0).tags), 2u);
    EXPECT_EQ(d.tag(0).value(d.material(0).tags), 1u);
    EXPECT_EQ(d.tag(0).value(d.material(1).tags), 0u);
  }
  // A name index past the table names nothing.
  pack::ClipMesh2 m = square();
  // The table has four names, so 40 lies far outside. Unlike a bad vertex or material index this
  // does not refuse the record; the material merely has no name.
  m.materials[1].name_index = 40;
  ClipMesh c("unnamed");
  ASSERT_TRUE(load_clip(c, m));
  EXPECT_EQ(c.data().material(1).name, nullptr);
}

TEST_F(ClipMeshes, TheDumpListsRangesAndYesNoTags)
{
  start();
  ClipMesh c("square");
  ASSERT_TRUE(load_clip(c, square()));
  support::CaptureLog log;
  c.dump(0);
  // The 74 bytes are 48 for four vertices of three floats, 24 for six 4-byte indices and 2 for one
  // material byte per triangle. The mask of "solid" has one bit and reads as yes/no, while 0x0C
  // shifted by 2 leaves 3, hence the range 0..3.
  EXPECT_EQ(log.text(), "square\n"
                        "  geometry (74 bytes) :\n"
                        "    vertex count = 4\n"
                        "    tri.count    = 2\n"
                        "      tags:\n"
                        "        \"solid\"  - yes/no\n"
                        "        \"grip\"  - 0..3\n"
                        "      materials:\n"
                        "        [0] \"rock\"  tags:\n"
                        "          solid        = yes\n"
                        "          grip         = 2\n"
                        "        [1] \"ice\"  tags:\n"
                        "          solid        = no\n"
                        "          grip         = 0\n");
  // No tags and no materials: the two headings alone.
  pack::ClipMesh2 bare;
  // A single vertex and nothing else: 12 bytes, and neither the tag loop nor the material loop has
  // anything to print.
  bare.positions = {0, 0, 0};
  ClipMesh b("bare");
  ASSERT_TRUE(load_clip(b, bare));
  log.clear();
  b.dump(0);
  EXPECT_EQ(log.text(), "bare\n  geometry (12 bytes) :\n    vertex count = 1\n    tri.count    = 0\n      tags:\n"
                        "      materials:\n");
}

TEST_F(ClipMeshes, DamagedRecordsAreRefusedAndLeaveNothing)
{
  start();
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*damage)(pack::ClipMesh2&);
    const char* message;
  };
  // The first three values are the smallest that are out of range: 4 with four vertices, 2 with
  // two materials, and 32, by which a 32-bit value cannot be shifted in C++. The last count would
  // need 12,000,000 bytes of indices.
  const Case cases[] = {
      {"vertex index", [](pack::ClipMesh2& m) { m.indices[4] = 4; }, "vertex index past the vertices"},
      {"material index", [](pack::ClipMesh2& m) { m.materials_of[1] = 2; }, "material index past the materials"},
      {"tag shift", [](pack::ClipMesh2& m) { m.tags[1].shift = 32; }, "tag shift of 32 or more"},
      {"triangle count", [](pack::ClipMesh2& m) { m.triangle_count_override = 1000000; }, "triangle count past the record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pack::ClipMesh2 m = square();
    c.damage(m);
    support::CaptureLog log;
    ClipMesh mesh("bad");
    EXPECT_FALSE(load_clip(mesh, m));
    EXPECT_TRUE(log.contains(LogLevel::Error, "ClipMesh2", c.message)) << log.text();
    // The positions come from a valid square, so counts of zero show that a fault found later also
    // clears what was read before it.
    EXPECT_EQ(mesh.data().vertex_count(), 0u);
    EXPECT_EQ(mesh.data().triangle_count(), 0u);
  }
  // Cut anywhere: refused, never read past the end.
  const std::vector<uint8_t> whole = clip_record(pack::write_ClipMesh2(square()));
  support::CaptureLog quiet;
  // The cut starts right behind the header, so the header is always whole. Steps of 3 against
  // fields of 4 bytes make the cut fall at every offset within a field over time.
  for (size_t cut = ResourceHeader::Size; cut < whole.size(); cut += 3) {
    // The shortened record is a copy of exactly that length, so the rest of the original does not
    // lie behind it in memory.
    std::vector<uint8_t> part(whole.begin(), whole.begin() + long(cut));
    InMemStream s(part.data(), uint32_t(part.size()));
    ClipMesh mesh("cut");
    EXPECT_FALSE(mesh.load(s)) << cut;
  }
  // Another version names both.
  ClipMesh old("old");
  support::CaptureLog log;
  EXPECT_FALSE(load_clip(old, square(), 2));
  EXPECT_TRUE(log.contains("need 1, got 2")) << log.text();
}

} // namespace
