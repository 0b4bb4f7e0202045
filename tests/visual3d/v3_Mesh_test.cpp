// Mesh geometry and mesh instances on the render interface's device: records from the content library,
// the limits a record must keep, packets built per pass opaque first, merging, per-object values and
// real pixels of what the packets draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_Mesh.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_Mesh.h"
#include "visual3d/v3_MeshInst.h"

namespace v3_Mesh_test_local {

using gpu::test::argb;

// A skinned vertex program: the vertex goes through palette slot 1 only, so a draw shows which
// matrix reached that slot.
const char* const mesh_test_skin_vp = R"(
vertex_in
{
    float3 position : POSITION;
    float3 normal : NORMAL;
    float2 uv : TEXCOORD0;
};
vertex_out
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float2 uv : TEXCOORD0;
};
[global, View] property float4x4 ViewProjection : "ui_hidden=yes";
[unique, Object] property float4x4 BoneWeight[4] : "ui_hidden=yes";
vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = mul(ViewProjection, mul(BoneWeight[1], float4(i.position, 1.0)));
    o.shade = float4(1.0, 1.0, 1.0, 1.0);
    o.uv = i.uv;
    return o;
}
)";

const float mesh_test_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A quad in clip space (x0, y0) top left to (x1, y1) bottom right at depth z, as generated vertices.
void mesh_test_quad(pack::MeshGeometry& g, float x0, float y0, float x1, float y1, float z, bool indexed)
{
  // Indices count from the quad's first vertex: elements reach it through their base vertex.
  const uint16_t first = 0;
  // Appends one vertex of eight floats: position, a normal of (0, 0, -1), then u and w as texture
  // coordinates. That makes 32 bytes a vertex, so an indexed quad is 128 bytes of vertex data, the
  // figures that the refusal messages quote.
  auto v = [&](float x, float y, float u, float w) { g.vertices.insert(g.vertices.end(), {x, y, z, 0, 0, -1, u, w}); };
  if (indexed) {
    // The corners go in as top left, top right, bottom left, bottom right. Indices 0 1 2 and 2 1 3
    // then cover the quad with two triangles of the same winding, sharing the edge from top right
    // to bottom left.
    v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x0, y1, 0, 1), v(x1, y1, 1, 1);
    g.indices.insert(g.indices.end(), {first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 2),
                                       uint16_t(first + 1), uint16_t(first + 3)});
  } else {
    // Without indices the two shared corners are written twice, in the order the index list would
    // visit them. A quad then takes six vertices instead of four, so a second quad starts at
    // vertex 6.
    v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x0, y1, 0, 1), v(x0, y1, 0, 1), v(x1, y0, 1, 0), v(x1, y1, 1, 1);
  }
}

// Writes the record to bytes and loads it back through a memory stream. The default cut is larger
// than any record here and leaves it whole; a smaller one ends the stream after that many bytes,
// which is how the truncation test shortens a record.
bool mesh_test_load(viz3::Mesh& m, const pack::MeshRecord& r, uint32_t cut = ~0u)
{
  // The stream is built on this string's storage, so the string has to stay alive until load
  // returns.
  const std::string bytes = pack::write_Mesh(r);
  InMemStream s(bytes.data(), cut < bytes.size() ? cut : uint32_t(bytes.size()));
  // The byte order has to be set before load reads its first word, or the sizes and counts of a
  // big-endian record would come out swapped.
  if (r.big_endian) s.set_byte_order(io::BigEndian);
  return m.load(s);
}

// Each test gets its own temporary directory and three registered materials: "unit.mesh" with a
// "default" and a "shadow" pass, "unit.mesh.single" with the second of these dropped, and
// "unit.mesh.skin", whose one pass uses the skinning program above. Tests go from record to Mesh,
// then bind it to a MeshInst, build packets from a preset array and, in some cases, draw them.
class Meshes : public support::InTempDirTest {
protected:
  // The order matters: the base SetUp comes before the first use of tmp, and the shader sources
  // are in place before the materials that name them are registered.
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    ResourceCache::instance().initialize();
    support::install_content_shaders();
    tmp.write("shaders/vp-skin.sl", mesh_test_skin_vp);
    ASSERT_TRUE(support::register_material(support::mesh_material("unit.mesh")));
    pack::MaterialRecord single = support::mesh_material("unit.mesh.single");
    // Drops "shadow" and leaves "default", so an element with this material adds a packet to one
    // pass and none to the other. The pass order and merging tests depend on that difference.
    single.passes.pop_back();
    ASSERT_TRUE(support::register_material(single));
    pack::MaterialRecord skin = support::mesh_material("unit.mesh.skin");
    // Replaces the whole pass list, so "default" is the one pass left and it runs the vertex
    // program that declares "BoneWeight".
    skin.passes = {{"default", "shaders/vp-skin.sl", "shaders/fp-mesh.sl", 0}};
    ASSERT_TRUE(support::register_material(skin));
  }

  // Presets loaded from records and resolved, in one array as build takes them.
  viz3::MaterialPreset* presets(const std::vector<pack::MaterialPresetRecord>& records)
  {
    // The fixture owns the array, so the returned pointer stays good until the test ends, even
    // when presets is called inside another call's arguments. At least one element is allocated,
    // so an empty list still gives a real pointer.
    _presets.emplace_back(new viz3::MaterialPreset[records.size() ? records.size() : 1]);
    viz3::MaterialPreset* p = _presets.back().get();
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string bytes = pack::write_MaterialPreset(records[i]);
      InMemStream s(bytes.data(), uint32_t(bytes.size()));
      // EXPECT is used because the fatal ASSERT form needs a function returning void. A failed
      // load is reported with the record's uid and the loop goes on to the next record.
      EXPECT_TRUE(p[i].load(s)) << records[i].uid;
      p[i].resolve();
    }
    return p;
  }

  // Makes a preset record of a flat colour. A blended one gets alpha 0.5 and counts as transparent
  // in the "default" pass; the others have alpha 1 and are opaque.
  static pack::MaterialPresetRecord colour(const char* uid, float r, float g, float b, bool blended = false,
                                           const char* material = "unit.mesh")
  {
    support::MeshLook look;
    look.color[0] = r, look.color[1] = g, look.color[2] = b, look.color[3] = blended ? 0.5f : 1.0f;
    look.blended = blended;
    return support::mesh_preset(uid, material, look);
  }

  // The packets drawn in order over blue with identity ViewProjection.
  gpu::test::Image draw(const rhi::RenderPacket* packets, uint32_t count) { return support::draw_packets(packets, count); }

  // These turn clip coordinates into pixel positions, so a test can name the points it samples in
  // the same units as the corners of its quads.
  static uint32_t px(float x) { return support::clip_px(x); }
  static uint32_t py(float y) { return support::clip_py(y); }

  // When this vector grows it moves the owning pointers and not the arrays they own, so pointers
  // handed out by earlier calls to presets stay valid.
  std::vector<std::unique_ptr<viz3::MaterialPreset[]>> _presets;
};

} // namespace v3_Mesh_test_local
using namespace v3_Mesh_test_local;

// Loads the same quad in five shapes and checks that the buffers, counts and CPU-side copies match
// what each record asked for. A copy must be there exactly when its case calls for it, and null
// otherwise.
TEST_F(Meshes, RecordsLoadWithAndWithoutIndicesAndCopies)
{
  pack::MeshGeometry g;
  mesh_test_quad(g, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  struct Case {
    const char* what;
    bool indexed, copies, blend_index, big_endian;
  } cases[] = {
      {"indexed, no copies", true, false, false, false},
      {"indexed, copies", true, true, false, false},
      {"no indices, copies", false, true, false, false},
      {"copies with blend indices", true, true, true, false},
      {"big-endian words", true, true, true, true},
  };
  for (const Case& c : cases) {
    // The last argument asks the loaded mesh to keep CPU-side copies; without it positions() and
    // index_data() must return null even though the buffers exist.
    pack::MeshRecord r = pack::mesh_record(g, 0, c.copies ? 1u : 0u);
    r.big_endian = c.big_endian;
    // Sixteen bytes, four for each vertex. The groups differ, so a wrong offset or stride would
    // show when they are compared.
    std::vector<uint8_t> blend = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
    if (c.blend_index) {
      // Four bytes of blend indices after each generated vertex.
      r.elems.push_back({8, 0, 2, 4});
      // Raised along with the entry added to elems, since both describe the same enlarged vertex.
      r.streams[0].count = 4;
      std::string v;
      for (uint32_t i = 0; i < 4; ++i) {
        // Rebuilds the vertex data with a stride of 36: the 32 generated bytes of vertex i, then
        // its four blend bytes. Vertex 2, for instance, is read from byte 64 and lands at byte 72.
        v.append(r.vertex_data, i * 32, 32);
        v.append(reinterpret_cast<const char*>(&blend[i * 4]), 4);
      }
      r.vertex_data = v;
    }
    if (!c.indexed) {
      r.indices.clear();
      // Triangles without indices take three vertices each straight from the vertex data. Four
      // vertices hold one such triangle; leaving the count at two would need six and the record
      // would be refused.
      r.elements[0].triangle_count = 1;
    }
    r.elements[0].bones = {7, 2};
    viz3::Mesh m;
    ASSERT_TRUE(mesh_test_load(m, r)) << c.what;
    EXPECT_NE(m.vertex_buffer(), rhi::InvalidHandle) << c.what;
    EXPECT_EQ(m.index_buffer() != rhi::InvalidHandle, c.indexed) << c.what;
    // Six 16-bit indices make 12 bytes. The size is reported whether or not a CPU-side copy was
    // kept.
    EXPECT_EQ(m.index_data_size(), c.indexed ? 12u : 0u) << c.what;
    EXPECT_EQ(m.vertex_count(), 4u) << c.what;
    EXPECT_NE(m.layout_id(), 0u) << c.what;
    ASSERT_EQ(m.element_count(), 1u) << c.what;
    EXPECT_EQ(m.element(0).bone_count, 2u) << c.what;
    EXPECT_EQ(m.element(0).bones[0], 7u) << c.what;
    EXPECT_EQ(m.positions() != nullptr, c.copies) << c.what;
    EXPECT_EQ(m.index_data() != nullptr, c.copies && c.indexed) << c.what;
    EXPECT_EQ(m.blend_indices() != nullptr, c.blend_index) << c.what;
    if (m.positions()) {
      // The copy holds three floats per vertex, packed, while the source has eight, so component k
      // of vertex v is at v * 3 + k on one side and v * 8 + k on the other.
      for (uint32_t v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.positions()[v * 3 + k], g.vertices[v * 8 + k]) << c.what;
    }
    // The comparison is with the indices as this machine holds them, so for the big-endian case it
    // also proves that load turned each 16-bit index round.
    if (m.index_data()) { EXPECT_EQ(std::memcmp(m.index_data(), g.indices.data(), 12), 0) << c.what; }
    // Blend indices are single bytes, so they must keep their order in the big-endian case too,
    // where the words around them are swapped.
    if (m.blend_indices()) { EXPECT_EQ(std::memcmp(m.blend_indices(), blend.data(), 16), 0) << c.what; }
  }
}

// Each case breaks one rule of an otherwise good record. The expected message shows that the load
// failed for that reason and not for another, and the mesh must be left with no buffers, elements
// or vertices.
TEST_F(Meshes, RecordsBeyondTheLimitsAreRefusedAndLeaveTheMeshEmpty)
{
  pack::MeshGeometry g;
  mesh_test_quad(g, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  const pack::MeshRecord good = pack::mesh_record(g);
  // Works on a copy of the good record, so a change made for one case does not carry over into the
  // next.
  auto with = [&](auto change) {
    pack::MeshRecord r = good;
    change(r);
    return r;
  };
  // The message is a part of the logged error. Ranges in it are half-open: two triangles from
  // first index 3 read [3, 3 + 2 * 3) = [3, 9), past the 6 indices there are. Index 4 is the first
  // one out of range for four vertices, and a base vertex of 1 moves the valid index 3 to the same
  // place.
  struct Case {
    const char* what;
    pack::MeshRecord r;
    const char* message;
  } cases[] = {
      {"3 streams", with([](pack::MeshRecord& r) { r.streams.resize(3); }), "vertex layout refused"},
      {"17 elements", with([](pack::MeshRecord& r) { r.elems.resize(17); }), "vertex layout refused"},
      {"vertex count x stride past the data", with([](pack::MeshRecord& r) { r.vertex_count = 5; }),
       "5 vertices of 32 bytes in 128 bytes"},
      {"vertex data past the record", with([](pack::MeshRecord& r) { r.vertex_data_size_override = 1u << 20; }),
       "vertex data refused"},
      {"index data past the record", with([](pack::MeshRecord& r) { r.index_data_size_override = 4096; }),
       "index data refused"},
      {"an index past the vertices", with([](pack::MeshRecord& r) { r.indices[4] = 4; }),
       "elem[0] index 4 + base vertex 0 is past the 4 vertices"},
      {"a base vertex moving indices past the vertices", with([](pack::MeshRecord& r) { r.elements[0].base_vertex = 1; }),
       "is past the 4 vertices"},
      {"first index past the indices", with([](pack::MeshRecord& r) { r.elements[0].first_index = 3; }),
       "elem[0] reads indices [3, 9) of 6"},
      {"a triangle count past the indices", with([](pack::MeshRecord& r) { r.elements[0].triangle_count = 3; }),
       "elem[0] reads indices [0, 9) of 6"},
      {"no indices, triangles past the vertices", with([](pack::MeshRecord& r) {
         r.indices.clear();
         // The element still asks for two triangles, so without indices it would draw vertices 2
         // up to 2 + 6 = 8 of a mesh that has four.
         r.elements[0].base_vertex = 2;
       }),
       "elem[0] draws vertices [2, 8) of 4"},
      {"65 bones", with([](pack::MeshRecord& r) { r.elements[0].bones.assign(65, 0); }), "elem[0] has 65 bones"},
      {"more elements than bytes", with([](pack::MeshRecord& r) { r.element_count_override = 1000; }),
       "1000 elements do not fit"},
  };
  // Every case starts with a new mesh, log capture and assertion probe, so neither messages nor
  // loaded state can come from the case before.
  for (const Case& c : cases) {
    support::CaptureLog log;
    support::AssertProbe asserts;
    viz3::Mesh m;
    EXPECT_FALSE(mesh_test_load(m, c.r)) << c.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.Mesh", c.message)) << c.what << "\n" << log.text();
    EXPECT_EQ(m.vertex_buffer(), rhi::InvalidHandle) << c.what;
    EXPECT_EQ(m.index_buffer(), rhi::InvalidHandle) << c.what;
    EXPECT_EQ(m.element_count(), 0u) << c.what;
    EXPECT_EQ(m.vertex_count(), 0u) << c.what;
  }
  // 64 bones is the limit, not past it.
  viz3::Mesh m;
  // The copy differs from the good record in its bone list alone, so together with the refused 65
  // this pins the limit to exactly 64.
  EXPECT_TRUE(mesh_test_load(m, with([](pack::MeshRecord& r) { r.elements[0].bones.assign(64, 0); })));
  // Cut anywhere, the record is refused and nothing past its end is read.
  const std::string bytes = pack::write_Mesh(good);
  // Runs from an empty stream up to one byte short of the record; the full length is left out
  // because it loads. Sizes, counts and data are thus each cut off at every byte.
  for (uint32_t cut = 0; cut < bytes.size(); ++cut) {
    support::CaptureLog log;
    support::AssertProbe asserts;
    viz3::Mesh cut_mesh;
    EXPECT_FALSE(mesh_test_load(cut_mesh, good, cut)) << cut;
    EXPECT_EQ(cut_mesh.vertex_buffer(), rhi::InvalidHandle) << cut;
  }
}

// Checks the text that dump logs for two elements, one without bones and one with three. The
// argument of 2 shows up as the two leading spaces of the outer lines.
TEST_F(Meshes, Dump)
{
  pack::MeshGeometry g;
  mesh_test_quad(g, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  pack::MeshRecord r = pack::mesh_record(g);
  r.elements.push_back(r.elements[0]);
  // The second element starts at the same indices as the first, yet the dump adds up the elements'
  // own counts: 2 + 1 = 3 triangles over 4 vertices.
  r.elements[1].triangle_count = 1;
  // The indices are out of order on purpose of the check: the dump must list them as the record
  // gives them, unsorted.
  r.elements[1].bones = {4, 0, 12};
  viz3::Mesh m;
  ASSERT_TRUE(mesh_test_load(m, r));
  support::CaptureLog log;
  m.dump(2);
  const std::string text = log.text();
  for (const char* line : {"  geom = 3 tris, 4 vertices:\n", "    vertex-layout: \n", "  2 element(s) :\n",
                           "    [0] : 2 tris  0 bones\n", "    [1] : 1 tris  3 bones ( 4 0 12 )\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_NE(text.find("position"), std::string::npos) << text;
}

// Checks how build sorts packets: grouped by pass, opaque before transparent within a pass, and in
// element order within each of those groups.
TEST_F(Meshes, PacketsPerPassOpaqueFirstInElementOrder)
{
  pack::MeshGeometry g;
  // The quads are identical in shape, so it is the base vertex, 0, 4, 8 or 12, that tells in the
  // checks below which element a packet came from.
  for (int i = 0; i < 4; ++i) mesh_test_quad(g, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  pack::MeshRecord r = pack::mesh_record(g);
  // Four elements of one quad each: alpha, opaque, single-pass opaque, alpha again.
  r.elements.clear();
  const uint32_t material_of[4] = {0, 1, 2, 0};
  // Quad i starts at vertex 4i and index 6i and has two triangles. Its own indices count from 0,
  // so the base vertex is what leads them to the right quad.
  for (uint32_t i = 0; i < 4; ++i) r.elements.push_back({i * 4, i * 6, material_of[i], 2, {}});
  viz3::Mesh m;
  ASSERT_TRUE(mesh_test_load(m, r));
  // The position in this list is what material_of refers to: 0 is glass, 1 is red and 2 is the
  // material with one pass.
  viz3::MaterialPreset* p = presets({colour("glass", 1, 0, 0, true), colour("red", 1, 0, 0),
                                     colour("one", 0, 1, 0, false, "unit.mesh.single")});
  viz3::MeshInst inst;
  EXPECT_TRUE(inst.bind(&m));
  support::CaptureLog log;
  support::AssertProbe asserts;
  ASSERT_TRUE(inst.build(p, 3));
  EXPECT_TRUE(inst.is_built());
  // The alpha preset lists its transparent "default" before its opaque "shadow": reported per element.
  EXPECT_EQ(log.count("\"shadow\" pass is opaque, and must me before (transparent) \"default\" pass in material-config "
                      "of \"unit.mesh\""),
            2u)
      << log.text();
  EXPECT_TRUE(asserts.reported("Invalid material config"));

  ASSERT_EQ(inst.pass_ranges().count(), 2u);
  const viz3::PassRange& def = inst.pass_ranges()[0];
  const viz3::PassRange& shadow = inst.pass_ranges()[1];
  EXPECT_STREQ(def.name.c_str(), "default");
  EXPECT_STREQ(shadow.name.c_str(), "shadow");
  // default: the opaque elements 1 and 2, then the transparent 0 and 3; shadow: 0, 1, 3 (2 has none).
  EXPECT_EQ(def.first, 0u);
  EXPECT_EQ(def.count, 4u);
  // This is where drawing changes from opaque to transparent: packets 0 and 1 of the range are
  // opaque, 2 and 3 are not.
  EXPECT_EQ(def.opaque_count, 2u);
  EXPECT_EQ(shadow.first, 4u);
  EXPECT_EQ(shadow.count, 3u);
  // The glass elements count as opaque here. Transparency belongs to a pass of the material, and
  // their "shadow" pass has none.
  EXPECT_EQ(shadow.opaque_count, 3u);
  // Base vertices in packet order; dividing by four gives the element. The first four, elements 1,
  // 2, 0, 3, are "default"; the last three, elements 0, 1, 3, are "shadow".
  const int32_t order[7] = {4, 8, 0, 12, 0, 4, 12};
  ASSERT_EQ(inst.packets().count(), 7u);
  for (uint32_t i = 0; i < 7; ++i) {
    const rhi::RenderPacket& k = inst.packets()[i];
    EXPECT_EQ(k.base_vertex, order[i]) << i;
    // Four vertices and six indices per quad tie the two values together: base vertex 8 is quad 2,
    // whose indices start at 8 / 4 * 6 = 12.
    EXPECT_EQ(k.first_index, uint32_t(order[i]) / 4 * 6) << i;
    EXPECT_EQ(k.primitive_count, 2u) << i;
    EXPECT_EQ(k.vertex_buffers[0], m.vertex_buffer()) << i;
    EXPECT_EQ(k.index_buffer, m.index_buffer()) << i;
    EXPECT_EQ(k.vertex_layout, m.layout_id()) << i;
    EXPECT_NE(k.pipeline_state, rhi::InvalidHandle) << i;
    // Bit 0 of flags must be set on the transparent packets alone, which are numbers 2 and 3, at
    // the end of "default".
    EXPECT_EQ((k.flags & 1u) != 0, i == 2 || i == 3) << i;
  }

  // Copies are whole lists; a rebuild replaces everything.
  Array<viz3::PassRange> ranges;
  Array<rhi::RenderPacket> packets;
  inst.copy_render_lists(&ranges, &packets);
  EXPECT_EQ(ranges.count(), 2u);
  ASSERT_EQ(packets.count(), 7u);
  EXPECT_EQ(std::memcmp(packets.begin(), inst.packets().begin(), 7 * sizeof(rhi::RenderPacket)), 0);
  // The shortened list starts at red, so elements 0 and 1 still have presets and element 2 is the
  // one that fails. The packets of the earlier successful build must be gone as well.
  EXPECT_TRUE(inst.build(p + 1, 2) == false); // element 2 names preset 2 of a list of 2
  EXPECT_EQ(inst.packets().count(), 0u);
  // Release also lets go of the mesh, so the instance would need another bind before it could
  // build again.
  inst.release();
  EXPECT_EQ(inst.mesh(), nullptr);
  EXPECT_FALSE(inst.is_built());
}

// The preset count given to build sets the limit, not the array behind the pointer. A failed build
// must leave no packets and no ranges, even when some elements were fine.
TEST_F(Meshes, MaterialIndexPastThePresetsFailsTheBuild)
{
  pack::MeshGeometry g;
  mesh_test_quad(g, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  pack::MeshRecord r = pack::mesh_record(g);
  viz3::Mesh m;
  ASSERT_TRUE(mesh_test_load(m, r));
  viz3::MaterialPreset* p = presets({colour("red", 1, 0, 0)});
  struct Case {
    uint32_t count;
    const char* message;
  } cases[] = {{0, "elem[0] mat.index exceeds preset count (0 >= 0)"}};
  for (const Case& c : cases) {
    viz3::MeshInst inst;
    inst.bind(&m);
    support::CaptureLog log;
    EXPECT_FALSE(inst.build(p, c.count));
    // Exactly one report: the message must not be repeated for each pass of the material.
    EXPECT_EQ(log.count(c.message), 1u) << log.text();
    EXPECT_TRUE(log.contains(LogLevel::Error, "vis3.MeshInst", c.message));
    EXPECT_EQ(inst.packets().count(), 0u);
    EXPECT_EQ(inst.pass_ranges().count(), 0u);
    EXPECT_FALSE(inst.is_built());
  }
  // A second element naming preset 1 of one fails after the first built fine: nothing is left.
  r.elements.push_back(r.elements[0]);
  // Index 1 equals the count of one preset, the smallest value that is out of range.
  r.elements[1].material_index = 1;
  viz3::Mesh two;
  ASSERT_TRUE(mesh_test_load(two, r));
  viz3::MeshInst inst;
  inst.bind(&two);
  support::CaptureLog log;
  EXPECT_FALSE(inst.build(p, 1));
  EXPECT_TRUE(log.contains("elem[1] mat.index exceeds preset count (1 >= 1)")) << log.text();
  EXPECT_EQ(inst.packets().count(), 0u);
  EXPECT_EQ(inst.pass_ranges().count(), 0u);

  // No elements: empty lists, and that is a success.
  pack::MeshRecord none = pack::mesh_record(g);
  none.elements.clear();
  viz3::Mesh empty;
  ASSERT_TRUE(mesh_test_load(empty, none));
  viz3::MeshInst e;
  e.bind(&empty);
  // With no elements there is no material index to look up, so a null preset list with a count of
  // 0 is accepted.
  EXPECT_TRUE(e.build(nullptr, 0));
  EXPECT_EQ(e.pass_ranges().count(), 0u);
  EXPECT_EQ(e.packets().count(), 0u);
}

// Merges two instances' lists in both orders. A merged packet has to go into its pass's range at
// the opaque or the transparent end, and the ranges behind it have to move along.
TEST_F(Meshes, MergingKeepsEachPassContiguousAndOpaqueFirst)
{
  pack::MeshGeometry g;
  for (int i = 0; i < 4; ++i) mesh_test_quad(g, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  // Builds a mesh from pairs of quad number and preset index. All meshes share the same four
  // quads, so base vertex 4 * quad names the quad in the merged lists.
  auto mesh_of = [&](std::vector<std::pair<uint32_t, uint32_t>> elems, viz3::Mesh* m) {
    pack::MeshRecord r = pack::mesh_record(g);
    r.elements.clear();
    for (auto [quad, mat] : elems) r.elements.push_back({quad * 4, quad * 6, mat, 2, {}});
    return mesh_test_load(*m, r);
  };
  viz3::MaterialPreset* p =
      presets({colour("red", 1, 0, 0), colour("glass", 0, 0, 1, true), colour("one", 0, 1, 0, false, "unit.mesh.single")});
  // A: one pass only ("default"), opaque. B: opaque + alpha in "default" and their "shadow".
  viz3::Mesh ma, mb;
  ASSERT_TRUE(mesh_of({{0, 2}}, &ma));
  ASSERT_TRUE(mesh_of({{1, 0}, {2, 1}}, &mb));
  viz3::MeshInst a, b;
  a.bind(&ma);
  b.bind(&mb);
  support::CaptureLog log;
  support::AssertProbe asserts;
  ASSERT_TRUE(a.build(p, 3));
  ASSERT_TRUE(b.build(p, 3));

  // Shared lists hold B: default [opaque 4, alpha 8], shadow [4, 8].
  Array<viz3::PassRange> ranges;
  Array<rhi::RenderPacket> packets;
  b.copy_render_lists(&ranges, &packets);
  // A's one opaque packet goes behind B's opaque packet and ahead of its transparent one, so
  // "default" changes from 4, 8 to 4, 0, 8. A has no "shadow", so that range keeps its two
  // packets.
  a.merge_render_lists(&ranges, &packets);
  ASSERT_EQ(ranges.count(), 2u);
  EXPECT_EQ(ranges[0].first, 0u);
  EXPECT_EQ(ranges[0].count, 3u);
  EXPECT_EQ(ranges[0].opaque_count, 2u);
  // The later range moved by the one inserted packet.
  EXPECT_EQ(ranges[1].first, 3u);
  EXPECT_EQ(ranges[1].count, 2u);
  std::vector<int32_t> got;
  for (const rhi::RenderPacket& k : packets) got.push_back(k.base_vertex);
  EXPECT_EQ(got, (std::vector<int32_t>{4, 0, 8, 4, 8}));

  // The other way round: A's lists first, then B merged, whose "shadow" is new and goes at the end.
  a.copy_render_lists(&ranges, &packets);
  b.merge_render_lists(&ranges, &packets);
  ASSERT_EQ(ranges.count(), 2u);
  EXPECT_EQ(ranges[0].count, 3u);
  EXPECT_EQ(ranges[0].opaque_count, 2u);
  EXPECT_STREQ(ranges[1].name.c_str(), "shadow");
  EXPECT_EQ(ranges[1].first, 3u);
  EXPECT_EQ(ranges[1].count, 2u);
  got.clear();
  for (const rhi::RenderPacket& k : packets) got.push_back(k.base_vertex);
  // In "default", B's opaque 4 follows A's 0 and its transparent 8 comes last; B's "shadow"
  // packets 4 and 8 then follow as a range of their own.
  EXPECT_EQ(got, (std::vector<int32_t>{0, 4, 8, 4, 8}));
}

// Draws the packets and reads pixels back, to show that offsets and per-object values reach the
// device and not just the packet fields.
TEST_F(Meshes, PacketsDrawWithAndWithoutIndicesAndTakeUniqueValues)
{
  // Two quads per mesh, the element drawing the right one; with indices and without.
  for (bool indexed : {true, false}) {
    pack::MeshGeometry g;
    mesh_test_quad(g, -0.9f, 0.9f, -0.5f, 0.5f, 0.5f, indexed);
    mesh_test_quad(g, 0.1f, 0.5f, 0.7f, -0.5f, 0.5f, indexed);
    pack::MeshRecord r = pack::mesh_record(g);
    // The second quad starts at vertex 4 and index 6 when indexed. Without indices the first quad
    // took six vertices, so the base vertex is 6 and the first index stays 0.
    r.elements[0] = {indexed ? 4u : 6u, indexed ? 6u : 0u, 0, 2, {}};
    viz3::Mesh m;
    ASSERT_TRUE(mesh_test_load(m, r));
    viz3::MaterialPreset* p = presets({colour("red", 1, 0, 0)});
    viz3::MeshInst inst;
    inst.bind(&m);
    ASSERT_TRUE(inst.build(p, 1));
    ASSERT_TRUE(inst.set_unique_prop(FixedName("World"), mesh_test_identity));
    // The same packet pointer serves both draws: setting a value changes what the packet's
    // constant buffers hold, and the packet list is not built again.
    const rhi::RenderPacket* first = inst.packets().begin();
    gpu::test::Image img = draw(first, 1);
    const std::string tag = indexed ? "mesh-indexed" : "mesh-unindexed";
    // (0.4, 0) is the middle of the second quad and must be red. (-0.7, 0.7) is the middle of the
    // first, which no element draws, so the blue background must show there.
    EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0.4f), py(0), argb(1, 0, 0)}, {px(-0.7f), py(0.7f), argb(0, 0, 1)}}))
        << gpu::test::save_png(img, tag);

    // "World" moves what the next draw shows.
    float moved[16];
    std::memcpy(moved, mesh_test_identity, sizeof moved);
    // The quad from x 0.1 to 0.7 moves to -0.5 to 0.1. Its middle is then at -0.2, and the old
    // middle at 0.4 must be background again.
    moved[3] = -0.6f;
    ASSERT_TRUE(inst.set_unique_prop(FixedName("World"), moved));
    img = draw(first, 1);
    EXPECT_TRUE(gpu::test::pixels_match(img, {{px(-0.2f), py(0), argb(1, 0, 0)}, {px(0.4f), py(0), argb(0, 0, 1)}}))
        << gpu::test::save_png(img, tag + "-moved");

    support::CaptureLog log;
    // An unknown name is not an assertion: the call returns false and logs one warning that gives
    // the name.
    EXPECT_FALSE(inst.set_unique_prop(FixedName("NoSuchValue"), mesh_test_identity));
    EXPECT_EQ(log.count("ignoring unknown unique.prop \"NoSuchValue\""), 1u) << log.text();
    EXPECT_TRUE(log.contains(LogLevel::Warning, "viz.Mesh", "NoSuchValue"));
  }
}

// An instance keeps where its last unique value goes: the places must follow a rebuild of its packets
// (new buffers), a value of another name in between, and an unknown name must still warn at each call.
TEST_F(Meshes, KeptPlacesOfAUniqueValueFollowRebuildsAndOtherNames)
{
  pack::MeshGeometry g;
  mesh_test_quad(g, 0.1f, 0.5f, 0.7f, -0.5f, 0.5f, true);
  viz3::Mesh m;
  ASSERT_TRUE(mesh_test_load(m, pack::mesh_record(g)));
  viz3::MeshInst inst;
  inst.bind(&m);
  ASSERT_TRUE(inst.build(presets({colour("red", 1, 0, 0)}), 1));
  // This first write makes the instance keep places in the buffers of the first build, which the
  // rebuild below then makes out of date.
  ASSERT_TRUE(inst.set_unique_prop(FixedName("World"), mesh_test_identity));
  float moved[16];
  std::memcpy(moved, mesh_test_identity, sizeof moved);
  moved[3] = -0.6f;

  // Rebuilt with another preset: the old buffers are gone, the new ones must take the value.
  ASSERT_TRUE(inst.build(presets({colour("green", 0, 1, 0)}), 1));
  // If the kept places still led to the first build's buffers, the new packet would miss this
  // value and the green quad would not show at -0.2.
  ASSERT_TRUE(inst.set_unique_prop(FixedName("World"), moved));
  gpu::test::Image img = draw(inst.packets().begin(), 1);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(-0.2f), py(0), argb(0, 1, 0)}, {px(0.4f), py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "mesh-kept-places-rebuilt");

  // Another name between two writes of the world: the world's next write still lands.
  support::CaptureLog log;
  // The rounds write identity and then the moved matrix, each right after an unknown name. The
  // picture must show the last write, with the quad at -0.2.
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(inst.set_unique_prop(FixedName("NoSuchValue"), mesh_test_identity));
    ASSERT_TRUE(inst.set_unique_prop(FixedName("World"), round == 0 ? mesh_test_identity : moved));
  }
  // One warning for each round: remembering that the name was not found must not silence the
  // second call.
  EXPECT_EQ(log.count("ignoring unknown unique.prop \"NoSuchValue\""), 2u) << log.text();
  img = draw(inst.packets().begin(), 1);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(-0.2f), py(0), argb(0, 1, 0)}, {px(0.4f), py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "mesh-kept-places-names");
  // Follows a write of the same name with no other between, so it also covers repeated use of the
  // kept places. The quad returns to 0.4.
  ASSERT_TRUE(inst.set_unique_prop(FixedName("World"), mesh_test_identity));
  img = draw(inst.packets().begin(), 1);
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0.4f), py(0), argb(0, 1, 0)}, {px(-0.2f), py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "mesh-kept-places-back");
}

// An element's bone list maps palette slots to the object's bones: with {0, 2}, slot 0 takes
// matrix 0 and slot 1 takes matrix 2. The checks read the constant buffer's own values instead of
// pixels.
TEST_F(Meshes, BonePalettesReachTheirSlots)
{
  pack::MeshGeometry g;
  mesh_test_quad(g, -0.9f, 0.4f, -0.5f, -0.4f, 0.5f, true);
  pack::MeshRecord r = pack::mesh_record(g);
  r.elements[0].bones = {0, 2};
  viz3::Mesh m;
  ASSERT_TRUE(mesh_test_load(m, r));
  viz3::MaterialPreset* p = presets({colour("skin", 0, 1, 0, false, "unit.mesh.skin"), colour("red", 1, 0, 0)});
  viz3::MeshInst inst;
  inst.bind(&m);
  ASSERT_TRUE(inst.build(p, 1));
  // The packet's "BoneWeight" registers: slot s is registers 4s..4s+3.
  auto slot = [&](uint32_t s) {
    const rhi::RenderPacket& k = inst.packets()[0];
    // Finds the palette by its size: four matrices of four registers each make 16 registers. The
    // search runs at each call, so it reads the present contents.
    for (uint32_t i = 0; i < k.vertex_const_buffer_count; ++i)
      if (const rhi::ConstBuffer* cb = rhi::find_const_buffer(k.vertex_const_buffers[i]))
        if (cb->reg_count == 16) {
          // A register is four floats, so slot s starts 16 * s floats into the buffer; slot 1 is
          // floats 16 to 31.
          const float* f = reinterpret_cast<const float*>(cb->_value) + s * 16;
          return std::vector<float>(f, f + 16);
        }
    // With no such buffer the result is empty, which compares unequal to any matrix, so the check
    // fails without reading through a null pointer.
    return std::vector<float>();
  };
  const std::vector<float> identity(mesh_test_identity, mesh_test_identity + 16);
  // Matrix 1 is left alone because the element does not use it, but the array needs three entries
  // for index 2 to be in range.
  Matrix4 bones[3];
  bones[0].set_translation(Vector3{0.1f, 0, 0});
  bones[2].set_translation(Vector3{1.2f, 0, 0});
  ASSERT_TRUE(inst.set_bone_matrices(bones, 3));
  // The 16 floats must arrive in the order the matrix stores them, with no transposing on the way.
  EXPECT_EQ(slot(0), std::vector<float>(bones[0].m, bones[0].m + 16));
  EXPECT_EQ(slot(1), std::vector<float>(bones[2].m, bones[2].m + 16));

  // Bone 2 past two matrices: skipped with an error; the slot holds identity, not the last matrix.
  {
    support::CaptureLog log;
    // A bone out of range does not fail the call: the other slots are still written and the result
    // is true.
    EXPECT_TRUE(inst.set_bone_matrices(bones, 2));
    EXPECT_TRUE(log.contains(LogLevel::Error, "vis3.MeshInst", "bone index 2 of palette slot 1 is past the 2 matrices"))
        << log.text();
    EXPECT_EQ(slot(0), std::vector<float>(bones[0].m, bones[0].m + 16));
    // The slot held matrix 2 from the call before, so this also shows that it is reset and not
    // merely left unwritten.
    EXPECT_EQ(slot(1), identity);
  }

  // A preset whose passes have no "BoneWeight": false, with the assertion.
  viz3::MeshInst plain;
  plain.bind(&m);
  // The mesh is the same and still lists two bones, so the failure below comes from the preset's
  // material and not from the geometry.
  ASSERT_TRUE(plain.build(p + 1, 1));
  support::AssertProbe asserts;
  support::CaptureLog log;
  EXPECT_FALSE(plain.set_bone_matrices(bones, 3));
  EXPECT_TRUE(asserts.reported("success"));
}
