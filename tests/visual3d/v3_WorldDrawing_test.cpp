// The visual world on the render interface's device: the view values it publishes to a real material,
// the order its packet runs draw in, and a steady frame that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/core_FixedName.h"
#include "Core/core_HString.h"
#include "Core/core_Matrix.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_SystemParam.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AllocCount.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_Material.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_Node3D.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace v3_WorldDrawing_test_local {

using gpu::test::argb;

// The content's "mesh" material under a uid of the test's own.
viz3::Material* wdraw_mesh_material(const char* uid)
{
  // A uid for each test keeps the cases' materials apart although they come from the same text.
  return support::register_material_text(support::content_file("materials/mesh.tc"), uid, "mesh.tc");
}

struct WdrawVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

// A register is 16 bytes, so register 4 starts at byte 64. A missing buffer gives an empty vector,
// which fails the caller's comparison instead of reading through null.
std::vector<float> wdraw_registers(rhi::Handle cb, uint32_t reg, uint32_t floats)
{
  const rhi::ConstBuffer* b = rhi::find_const_buffer(cb);
  if (!b || !b->_value) return {};
  const float* f = reinterpret_cast<const float*>(b->_value + reg * 16);
  return std::vector<float>(f, f + floats);
}

// A material node: a square of half size 2 about its origin in the "default" pass, World written from
// the node's placement when the world prepares it.
class WdrawMeshNode : public Node3D {
public:
  // fill_packet comes first, then init_unique_cbuffers gives the packet constant buffers of its
  // own, so that two nodes with the same pass can hold different World matrices. _packets keeps a
  // copy of p, and that copy is what the other methods use.
  WdrawMeshNode(viz3::MaterialVariant::RenderPass* pass, rhi::Handle vb, Vector3 at) : _pass(pass)
  {
    set_local_xform(Matrix4::translation_matrix(at));
    rhi::RenderPacket p;
    EXPECT_TRUE(pass->fill_packet(&p));
    pass->init_unique_cbuffers(p);
    p.vertex_stream_count = 1;
    p.vertex_buffers[0] = vb;
    p.primitive_count = 2;
    _packets.add(1, &p);
    viz3::PassRange r;
    r.name = FixedName("default");
    r.count = r.opaque_count = 1;
    _pass_ranges.add(1, &r);
  }
  // Pairs with init_unique_cbuffers in the constructor and goes through the stored packet, so the
  // pass has to outlive the node.
  ~WdrawMeshNode() override { _pass->release_unique_cbuffers(&_packets[0]); }
  const HString& type_name() const override
  {
    static const HString n("world.TestMesh");
    return n;
  }
  void get_bounding_sphere(Sphere* s) const override
  {
    s->centre = _world_pos;
    // Encloses the square, whose corners are 2 * sqrt 2, about 2.83, from the centre.
    s->radius = 3.0f;
    s->radius_sq = 9.0f;
  }
  // Called by render for nodes that were not culled, so a moved node needs another render before
  // its packet draws in the new place.
  void prepare_render() override { _pass->set_unique_prop(FixedName("World"), get_world_xform().m, _packets[0]); }

  viz3::MaterialVariant::RenderPass* _pass;
};

// A node whose packets in every pass are given: for the draw-order cases and the steady frames.
class WdrawPacketNode : public Node3D {
public:
  WdrawPacketNode(Vector3 at, int32_t priority) : _at(at)
  {
    set_local_xform(Matrix4::translation_matrix(at));
    set_priority(priority);
  }
  const HString& type_name() const override
  {
    static const HString n("world.TestPackets");
    return n;
  }
  void get_bounding_sphere(Sphere* s) const override
  {
    s->centre = _world_pos;
    s->radius = 1.0f;
    s->radius_sq = 1.0f;
  }
  // Appends the node's first packet once more, in whichever pass is drawn, so give() must have
  // stored at least one packet before _dynamic is set.
  void add_dynamic_packets(const FixedName&, Array<rhi::RenderPacket>* opaque, Array<rhi::RenderPacket>*) override
  {
    if (_dynamic && opaque) opaque->add(1, &_packets[0]);
  }
  // The same packets in each pass, the last `transparent` of them transparent.
  void give(const std::vector<rhi::RenderPacket>& packets, uint32_t transparent,
            std::initializer_list<const char*> passes)
  {
    // The packets are stored once and shared by the passes, whose ranges all cover them from the
    // start, so call this once for a node. transparent may not exceed the number of packets, as
    // the subtraction below is unsigned. Three packets with transparent 1 give count 3 and
    // opaque_count 2.
    for (const rhi::RenderPacket& p : packets) _packets.add(1, &p);
    for (const char* pass : passes) {
      viz3::PassRange r;
      r.name = FixedName(pass);
      r.count = uint32_t(packets.size());
      r.opaque_count = r.count - transparent;
      _pass_ranges.add(1, &r);
    }
  }
  Vector3 _at;
  bool _dynamic = false;
};

class WorldDrawing : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    _world = VisualWorld3D::instance();
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    // At 90 degrees half the view's width equals the depth, which makes pixel positions easy to
    // work out by hand.
    _camera.set_fov(90.0f);
  }
  void TearDown() override
  {
    while (_world->scenes().count()) _world->destroy_scene(_world->scenes()[0]);
    // The nodes' packets name these handles, so the scenes go first, then the buffers and
    // textures, and the base fixture last.
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _cbs) rhi::destroy_const_buffer(h);
    for (rhi::Handle h : _textures) rhi::destroy_texture(h);
    support::InTempDirTest::TearDown();
  }

  // Returns null when the material or the variant is missing, so callers assert on the result
  // before using it.
  viz3::MaterialVariant::RenderPass* mesh_pass(const char* uid)
  {
    viz3::Material* m = wdraw_mesh_material(uid);
    const uint32_t s[2] = {calc_hash("NONE"), calc_hash("BLEND_NONE")};
    viz3::MaterialVariant* v = m ? viz3::Material::get_variant(m, s, 2) : nullptr;
    return v ? v->find_pass(FixedName("default")) : nullptr;
  }

  rhi::Handle square_buffer()
  {
    auto v = [](float x, float y) { return WdrawVertex{x, y, 0.0f, 0, 0, -1, 0, 0}; };
    // Both triangles run the same way round, so face culling treats the two halves of the square
    // alike.
    const WdrawVertex q[6] = {v(-2, 2), v(2, 2), v(-2, -2), v(-2, -2), v(2, 2), v(2, -2)};
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, sizeof(q), q, rhi::usageStatic);
    _vbs.push_back(h);
    return h;
  }

  // A packet of the test programs covering the whole target in one colour.
  rhi::RenderPacket full_screen(const float tint[4])
  {
    const support::ScenePrograms& p = support::scene_programs();
    const uint8_t white[4] = {255, 255, 255, 255};
    // Spans clip space from corner to corner, so neither the camera nor the node's place changes
    // what the packet covers.
    _vbs.push_back(support::rect_buffer(-1, 1, 1, -1, white));
    _cbs.push_back(support::make_tint_buffer(p.color, tint));
    return support::scene_packet(p.color, _vbs.back(), 2, _cbs.back());
  }

  // The packets drawn in list order into a 32 x 32 target cleared blue, read back.
  gpu::test::Image draw(const Array<rhi::RenderPacket>& packets)
  {
    rhi::TextureDesc td;
    td.format = rhi::tfA8R8G8B8;
    td.width = td.height = 32;
    td.flags = rhi::tfRenderTarget;
    // Each call draws into a new target, so one picture cannot show through in the next; TearDown
    // destroys them.
    _textures.push_back(rhi::create_texture(td));
    rhi::Handle scene, pl;
    rhi::RenderSceneDesc d;
    d.targets[0].texture = _textures.back();
    d.targets[0].clear_color[2] = 1.0f;
    d.targets[0].clear_color[3] = 1.0f;
    // Without a depth target a later packet covers an earlier one whatever its depth, so the
    // picture shows the order of the list.
    d.depth_target = rhi::InvalidHandle;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &pl), rhi::InvalidHandle);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(pl, 0, 0, 0, 0);
    rhi::submit_packets(pl, packets.begin(), packets.count());
    rhi::destroy_packet_list(pl);
    rhi::close_scene(scene);
    rhi::end_frame();
    // Read back last, once the packet list is finished, the scene closed and the frame ended.
    return gpu::test::read_back(rhi::get_device_texture(_textures.back()));
  }

  VisualWorld3D* _world = nullptr;
  cam::Camera _camera;
  Array<rhi::RenderPacket> _opaque, _transparent;
  std::vector<rhi::Handle> _vbs, _cbs, _textures;
};

// The projected depth z / w of a view-space point through row-major VP values.
float wdraw_depth(const std::vector<float>& m, const Vector3& p)
{
  // The third and fourth rows applied to the point with a w of 1; the first two rows have no part
  // in the depth.
  const float z = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
  const float w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
  return z / w;
}

} // namespace v3_WorldDrawing_test_local
using namespace v3_WorldDrawing_test_local;

TEST_F(WorldDrawing, TheViewValuesReachTheMaterials)
{
  viz3::MaterialVariant::RenderPass* pass = mesh_pass("world.view");
  ASSERT_NE(pass, nullptr);
  const rhi::ShaderProp* vp = pass->vertex_program().find(calc_hash("ViewProjection"));
  const rhi::ShaderProp* ambient = pass->vertex_program().find(calc_hash("AmbientColor"));
  const rhi::ShaderProp* light = pass->vertex_program().find(calc_hash("DominantLightDir"));
  ASSERT_TRUE(vp && ambient && light);
  // Fetched once and read again after each setup_view, since the view values are written into this
  // same shared buffer.
  const rhi::Handle global = pass->global_buffer(rhi::programVertex, vp->buffer);

  _camera.set_clip_planes(2.0f, 500.0f);
  _camera.set_position(Vector3{0, 0, -10}); // view-space depth = world z + 10
  // The near plane at 2 lies at world z -8 and the far one at 500 lies at z 490. The points are
  // off the axis because depth has to depend on z alone for this camera.
  const Vector3 on_near{0.5f, 0.25f, -8.0f}, on_far{-3.0f, 1.0f, 490.0f};
  struct Case {
    bool reversed;
    float near_depth, far_depth;
  };
  // The plain projection comes again after the reversed one to show that switching back works too.
  for (const Case& c : {Case{false, 0.0f, 1.0f}, Case{true, 1.0f, 0.0f}, Case{false, 0.0f, 1.0f}}) {
    SCOPED_TRACE(c.reversed ? "reversed" : "plain");
    _world->setup_view(&_camera, c.reversed);
    const std::vector<float> m = wdraw_registers(global, vp->reg, 16);
    ASSERT_EQ(m.size(), 16u);
    EXPECT_NEAR(wdraw_depth(m, on_near), c.near_depth, 1e-4f);
    EXPECT_NEAR(wdraw_depth(m, on_far), c.far_depth, 1e-4f);
    // World z 100 is view depth 110, strictly between the planes, so either mapping has to put it
    // strictly between 0 and 1.
    const float mid = wdraw_depth(m, Vector3{0, 0, 100});
    EXPECT_TRUE(mid > 0.0f && mid < 1.0f) << mid;
  }

  // The lighting values go out as the world holds them, and the particles face this camera.
  const float amb[4] = {0.1f, 0.2f, 0.3f, 0.0f}, dir[4] = {0.0f, -1.0f, 0.0f, 0.0f};
  // Written straight into the world's fields; the values reach the material with the next
  // setup_view.
  std::copy(amb, amb + 4, _world->_ambient_color);
  std::copy(dir, dir + 4, _world->_dominant_light_dir);
  _world->setup_view(&_camera, false);
  EXPECT_EQ(wdraw_registers(pass->global_buffer(rhi::programVertex, ambient->buffer), ambient->reg, 4),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.0f}));
  EXPECT_EQ(wdraw_registers(pass->global_buffer(rhi::programVertex, light->buffer), light->reg, 4),
            (std::vector<float>{0.0f, -1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(ps::view_camera(), &_camera);
}

TEST_F(WorldDrawing, NodesDrawWhereTheCameraSeesThem)
{
  viz3::MaterialVariant::RenderPass* pass = mesh_pass("world.where");
  ASSERT_NE(pass, nullptr);
  const rhi::Handle vb = square_buffer();
  viz3::Scene* s = _world->create_scene("where");
  WdrawMeshNode left(pass, vb, Vector3{-5, 0, 10}), right(pass, vb, Vector3{5, 0, 10});
  s->add(&left);
  s->add(&right);

  // 10 ahead with 90 degrees of view: x = 5 lands half the half width off the centre, 3.2 pixels each side.
  const uint32_t white = argb(1, 1, 1), blue = argb(0, 0, 1);
  _world->setup_view(&_camera, false);
  _world->render(FixedName("default"), &_camera, &_opaque, &_transparent);
  // The centres land at 16 - 8 and 16 + 8, so the squares cover columns 4.8 to 11.2 and 20.8 to
  // 27.2, and rows 12.8 to 19.2. Column 16 falls in the gap between them and row 4 lies above, so
  // both keep the clear colour.
  EXPECT_TRUE(gpu::test::pixels_match(draw(_opaque), {{8, 16, white}, {24, 16, white}, {16, 16, blue}, {8, 4, blue}}, 2));

  // The camera has not changed, so a new render is enough and setup_view is not repeated.
  right.set_hidden(true);
  _world->render(FixedName("default"), &_camera, &_opaque, &_transparent);
  EXPECT_TRUE(gpu::test::pixels_match(draw(_opaque), {{8, 16, white}, {24, 16, blue}}, 2));

  // Moved over to the right one, the camera has it in the middle and the left one cut at the edge.
  right.set_hidden(false);
  _camera.set_position(Vector3{5, 0, 0});
  // Needed after the camera moves: render culls and sorts by the camera, but the projection the
  // vertex program uses is written here.
  _world->setup_view(&_camera, false);
  _world->render(FixedName("default"), &_camera, &_opaque, &_transparent);
  // The left node's centre is now 10 to the side at depth 10, right on the edge of the view; its
  // bounding sphere keeps it in.
  EXPECT_EQ(_opaque.count(), 2u);
  // The left square now covers columns 0 to 3.2 and the right one 12.8 to 19.2, so 1 and 16 are
  // white while 6 and 24 show the clear colour.
  EXPECT_TRUE(gpu::test::pixels_match(draw(_opaque), {{16, 16, white}, {1, 16, white}, {6, 16, blue}, {24, 16, blue}}, 2));
}

TEST_F(WorldDrawing, TheRunsDrawInPriorityThenDepthOrder)
{
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  viz3::Scene* s = _world->create_scene("order");
  WdrawPacketNode r(Vector3{0, 0, 20}, 10000), g(Vector3{0, 0, 40}, 10000);
  r.give({full_screen(red)}, 0, {"default"});
  g.give({full_screen(green)}, 0, {"default"});
  s->add(&r);
  s->add(&g);
  // Whatever comes last covers the target.
  struct Case {
    const char* what;
    int32_t red_priority, green_priority;
    float red_z, green_z;
    uint32_t seen;
  };
  // In the first case green at 40 is drawn first and red at 20 covers it. In the third, red's
  // priority of 20000 puts it first, so green covers it although green is farther away.
  const Case cases[] = {
    {"equal priority: the nearer one last", 10000, 10000, 20, 40, argb(1, 0, 0)},
    {"equal priority, swapped depths", 10000, 10000, 40, 20, argb(0, 1, 0)},
    {"higher priority first although nearer", 20000, 10000, 20, 40, argb(0, 1, 0)},
    {"lower priority last although farther", 10000, 20000, 40, 20, argb(1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.set_priority(c.red_priority);
    g.set_priority(c.green_priority);
    // The move changes the depth used for sorting and nothing in the picture itself, as both
    // packets fill the target.
    r.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, c.red_z}));
    g.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, c.green_z}));
    _world->render(FixedName("default"), &_camera, &_opaque, &_transparent);
    // The centre and a pixel near a corner both have to match, so a colour that covers part of the
    // target does not pass.
    EXPECT_TRUE(gpu::test::pixels_match(draw(_opaque), {{16, 16, c.seen}, {2, 30, c.seen}}, 2));
  }
}

TEST_F(WorldDrawing, ASteadyFrameAllocatesNothing)
{
#if defined(TARNIS_SANITIZE)
  // Under the sanitizers global new is the system's: its blocks are counted at the sanitizer's hook.
  ASSERT_TRUE(support::count_heap_allocations());
#else
  // Global new runs on TmpMem here, so the allocator counts hold it.
  bool tmp_listed = false;
  // If the allocator were not in the list, a frame that allocates would leave the count unchanged
  // and the test would prove nothing.
  for (int i = 0; i < mem::allocator_count(); ++i) tmp_listed |= mem::allocator_at(i) == &mem::tmp_mem();
  ASSERT_TRUE(tmp_listed);
#endif
  viz3::MaterialVariant::RenderPass* pass = mesh_pass("world.steady");
  ASSERT_NE(pass, nullptr);
  const rhi::Handle vb = square_buffer();
  viz3::Scene* a = _world->create_scene("steady.a");
  viz3::Scene* b = _world->create_scene("steady.b");
  WdrawMeshNode mesh(pass, vb, Vector3{0, 0, 10});
  a->add(&mesh);
  std::vector<WdrawPacketNode*> nodes;
  // A bare packet without program or buffers is enough, because this case collects and sorts
  // packets and does not submit them.
  rhi::RenderPacket p;
  p.primitive_count = 2;
  for (uint32_t i = 0; i < 3000; ++i) {
    // At most 3 to the side and at least 10 ahead, the nodes stay well inside the 90 degree view,
    // so only the hidden ones drop out.
    nodes.push_back(new WdrawPacketNode(Vector3{float(i % 7) - 3.0f, float(i % 5) - 2.0f, 10.0f + float(i % 300)},
                                        int32_t(i % 3) * 10000));
    nodes.back()->give({p, p, p}, 1, {"shadow", "gbuffer", "default"});
    nodes.back()->_dynamic = i % 10 == 0;
    // Hides 60 of the 3000, each of them also dynamic because a multiple of 50 is a multiple of
    // 10. That leaves 2940 visible nodes, and 300 - 60 = 240 dynamic ones among them.
    if (i % 50 == 0) nodes.back()->set_hidden(true);
    (i % 2 ? a : b)->add(nodes.back());
  }
  // Declared outside the frame so that the lists keep their storage from one frame to the next;
  // lists made anew inside it would allocate each time.
  Array<rhi::RenderPacket> opaque[3], transparent[3];
  const char* passes[3] = {"shadow", "gbuffer", "default"};
  auto frame = [&] {
    _world->setup_view(&_camera, true);
    for (int i = 0; i < 3; ++i) _world->render(FixedName(passes[i]), &_camera, &opaque[i], &transparent[i]);
  };
  const uint64_t cold = support::allocation_count();
  frame();
  EXPECT_GT(support::allocation_count(), cold); // the first frame grows the lists: the counts do see it
  ASSERT_EQ(transparent[2].count(), 2940u);
  // Two opaque packets from each visible packet node, one more from each dynamic one and one from
  // mesh: 5880 + 240 + 1 = 6121.
  ASSERT_EQ(opaque[2].count(), 2940u * 2u + 240u + 1u);

  const uint64_t before = support::allocation_count();
  // Moving back by 0.5 changes the depths but leaves the nodes in view, so the lists need no more
  // room than before.
  _camera.move_forward(-0.5f); // a new view each frame, as in play
  frame();
  frame();
  EXPECT_EQ(support::allocation_count(), before);
  // The same count as in the first frame shows that the frames allocated nothing while still doing
  // the full work.
  EXPECT_EQ(opaque[2].count(), 2940u * 2u + 240u + 1u);
  for (WdrawPacketNode* n : nodes) delete n;
}
