// The "SpineModel" resource read from records of our content library, and the Spine-model part drawing
// the generated three-bone model on the render device: its scale, its slots' colours and order, the
// vertices it writes, its bounds, and what it does with flat, large or starved models.
#include "Engine/Game/g_EntityPart_SpineModel.h"

#include <cmath>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Effect/ps_SystemParam.h"
#include "Engine/Game/g_SpineData.h"
#include "Services/spine/spine_Skeleton.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "tests/Engine/Game/g_VisualPartsFixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_SpineModel.h"

// The package "Game", compiled into the engine.
extern const uint8_t game_builtin_package[];
extern const uint32_t game_builtin_package_size;

namespace vparts_spine {

using game::Handle;
using game::InvalidHandle;
namespace EP = game::EntityPart;
using gpu::test::argb;

// Every test starts with "sp.model" and its page textures already loaded from the package
// "spine-parts". A test that needs more records adds them to the same package and loads it again,
// which reloads "sp.model" in place as well.
class SpineParts : public vparts::VisualParts {
protected:
  void SetUp() override
  {
    // The base fixture comes up first and, in TearDown, goes down last, because everything between
    // relies on it. "Game" is loaded before the shader update that names it.
    VisualParts::SetUp();
    InMemStream game_package(game_builtin_package, game_builtin_package_size);
    ResourceCache::instance().load_package_once(game_package, "Game");
    rhi::update_shader_binaries("Game");
    ASSERT_TRUE(game::SpineData::class_registered()) << "the part class registers the resource class";
    model = pack::generate_spine_model("sp-page");
    for (const pack::SpinePage& p : model.pages) spine.add("Texture3", p.name, p.texture, pack::Texture3Version);
    add_model("sp.model", model.json);
    ASSERT_TRUE(spine.load());
    camera.set_clip_planes(0.5f, 100.0f);
    // The view a draw outside a frame is made for (a frame's own set-up sets it again).
    ps::set_view_camera(&camera);
  }
  void TearDown() override
  {
    // The entities go before the packages. The update after destroy_all completes the destruction,
    // so that no model still holds skeleton data or page textures when the package is unloaded.
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    spine.unload();
    // The world's own tests load "Game" themselves and expect to be first.
    ResourceCache::instance().unload_package("Game");
    // The view camera is kept as a plain pointer to the fixture's own camera, so it is cleared
    // before that camera goes away with the fixture.
    ps::set_view_camera(nullptr);
    VisualParts::TearDown();
  }

  // Only puts the record into the package; nothing reaches the resource cache until spine.load()
  // runs. An empty atlas argument means the generated model's atlas.
  void add_model(const std::string& name, const std::string& json, const std::string& atlas = "")
  {
    pack::SpineModelRecord r;
    r.names = {"tag"};
    r.atlas = atlas.empty() ? model.atlas : atlas;
    r.skeleton = json;
    spine.add("SpineModel", name, pack::write_SpineModel(r), pack::SpineModelVersion);
  }
  // The generated model's JSON with one piece replaced.
  std::string model_with(const std::string& from, const std::string& to) const
  {
    // Replaces the first occurrence only. If the piece is not found, the expectation fails and the
    // JSON comes back unchanged.
    std::string t = model.json;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) t.replace(at, from.size(), to);
    return t;
  }
  // The members are pasted into the part's text as they are, so they must be written in its
  // syntax, separated by semicolons. The entity is remembered in last_entity, overwriting the one
  // before, for tests that destroy it between draws.
  Handle spine_part(const std::string& members, const Matrix4& at = vparts::translation(0, 0, 4))
  {
    last_entity = spawn("part { type = \"SpineModel\" ; id = \"sp\" ; " + members + " }", at);
    return part(last_entity, "sp");
  }
  static game::SpineModel* model_of(Handle p) { return EP::SpineModel::model(p); }
  // The packets of one draw of the model alone, outside a frame.
  static std::vector<rhi::RenderPacket> packets_of(game::SpineModel* m)
  {
    // The list lives in temporary memory, so the packets are copied into a vector that the caller
    // can keep. The vertices stay behind in the dynamic vertex buffer, where each packet's
    // base_vertex finds them.
    Array<rhi::RenderPacket> list(&mem::tmp_mem());
    m->add_dynamic_packets(FixedName("default"), nullptr, &list);
    return std::vector<rhi::RenderPacket>(list.begin(), list.end());
  }
  // A world point of the model at the entity (0, 0, 4).
  gpu::test::Probe at_model(float x, float y, uint32_t colour) { return at(Vector3(x, y, 4.0f), colour); }

  pack::SpineTestModel model;
  support::TestPackage spine{"spine-parts"};
  Handle last_entity = InvalidHandle;
};

// Colours are packed as alpha, red, green, blue from the high byte down. Black is the expected
// colour wherever the model leaves the target uncovered.
constexpr uint32_t RedPx = 0xFFFF0000, GreenPx = 0xFF00FF00, BluePx = 0xFF0000FF, BlackPx = 0xFF000000;

} // namespace vparts_spine

using namespace vparts_spine;

TEST(SpineColour, ProductsBecomeBytesWithAThousandthOfSlack)
{
  // The product is cut, not rounded: 0.5 gives 127.5 and becomes 127, and 0.999 gives 254.745 and
  // becomes 254. Values past either end are held at 0 or 255, and NaN becomes 0 instead of
  // reaching the conversion to a byte.
  const struct {
    float c;
    uint8_t byte;
  } rows[] = {{1.0005f, 255}, {-0.0005f, 0}, {0.5f, 127}, {1.0f, 255}, {0.0f, 0},  {-0.001f, 0},
              {1.001f, 255},  {2.0f, 255},   {-3.0f, 0}, {0.999f, 254}, {NAN, 0}};
  for (const auto& r : rows) EXPECT_EQ(game::spine_color_byte(r.c), r.byte) << r.c;
}

// --- the data resource ---

TEST_F(SpineParts, RecordsAreCheckedForVersionTagAndSkeletonForm)
{
  support::TestPackage odd("spine-odd");
  pack::SpineModelRecord r;
  r.names = {"first", "second"};
  // tag_name is an index into names, so 1 picks "second".
  r.tag_name = 1;
  r.atlas = model.atlas;
  r.skeleton = model.json;
  r.tag_value = 2.5f;
  odd.add("SpineModel", "sp.tagged", pack::write_SpineModel(r), pack::SpineModelVersion);
  r.tag_name = 2; // the count: no tag
  odd.add("SpineModel", "sp.untagged", pack::write_SpineModel(r), pack::SpineModelVersion);
  // The bytes are those of "sp.untagged", which loads, so the version number alone is what rejects
  // this one.
  odd.add("SpineModel", "sp.v2", pack::write_SpineModel(r), 2);
  // The first byte picks the reader, and here it is 1, so the text goes to the binary reader
  // although a brace follows it. The hex escape ends at the brace, which is no hex digit.
  r.skeleton = "\x01{ not json";
  odd.add("SpineModel", "sp.binary", pack::write_SpineModel(r), pack::SpineModelVersion);
  // Both listeners must be in place before the load, because the errors and the assert are raised
  // while the records are being constructed.
  support::CaptureLog log;
  support::AssertProbe probe;
  odd.load();
  auto find = [](const char* name) {
    return static_cast<game::SpineData*>(ResourceCache::instance().class_pool(calc_hash("SpineModel"))->get(HString(name)));
  };
  ASSERT_NE(find("sp.tagged"), nullptr);
  EXPECT_STREQ(find("sp.tagged")->tag_name(), "second");
  EXPECT_FLOAT_EQ(find("sp.tagged")->tag_value(), 2.5f);
  ASSERT_NE(find("sp.untagged"), nullptr) << "a tag index equal to the count is no tag, and no failure";
  EXPECT_EQ(find("sp.untagged")->tag_name(), nullptr);
  EXPECT_EQ(find("sp.v2"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "game::SpineData", "version mismatch in \"sp.v2\": need 1, got 2"));
  EXPECT_EQ(find("sp.binary"), nullptr);
  EXPECT_TRUE(log.contains("binary skeleton: not binary skeleton data"));
  EXPECT_TRUE(probe.reported("_data"));
  // "{" alone decides: the rest is read as JSON, and a bad one fails the load.
  EXPECT_EQ(find("sp.model")->block()->data->bones.size(), 3u);
  odd.unload();
}

TEST_F(SpineParts, ABinarySkeletonLoadsPosesAndDrawsLikeItsJsonTwin)
{
  support::TestPackage twin("spine-twin");
  pack::SpineModelRecord r;
  r.names = {"tag"};
  r.atlas = model.atlas;
  r.skeleton = pack::spine_skeleton_binary(model.json);
  ASSERT_FALSE(r.skeleton.empty());
  // A first byte of "{" would send the record to the JSON reader, and the test would then compare
  // JSON with JSON.
  ASSERT_NE(r.skeleton[0], '{');
  twin.add("SpineModel", "sp.twin", pack::write_SpineModel(r), pack::SpineModelVersion);
  ASSERT_TRUE(twin.load());
  auto find = [](const char* name) {
    return static_cast<game::SpineData*>(ResourceCache::instance().class_pool(calc_hash("SpineModel"))->get(HString(name)));
  };
  game::SpineData* json = find("sp.model");
  game::SpineData* binary = find("sp.twin");
  ASSERT_NE(binary, nullptr);
  ASSERT_NE(binary->block(), nullptr);
  const sk2d::SkeletonData* jd = json->block()->data;
  const sk2d::SkeletonData* bd = binary->block()->data;
  ASSERT_EQ(bd->bones.size(), jd->bones.size());
  ASSERT_EQ(bd->slots.size(), jd->slots.size());
  ASSERT_NE(bd->default_skin, nullptr);

  // Both posed in their setup pose: every shown attachment's world corners or vertices agree.
  sk2d::Skeleton* js = sk2d::skeleton_create(jd);
  sk2d::Skeleton* bs = sk2d::skeleton_create(bd);
  // The skin is chosen before the setup pose fills the slots with attachments. The world transform
  // comes last, since the vertices below are computed from the bones' world values.
  for (sk2d::Skeleton* s : {js, bs}) {
    sk2d::skeleton_set_skin(s, s->data->default_skin);
    sk2d::skeleton_set_to_setup_pose(s);
    sk2d::skeleton_update_world_transform(s);
  }
  uint32_t compared = 0;
  for (size_t i = 0; i < js->slots.size(); ++i) {
    const sk2d::Attachment* ja = js->slots[i].attachment;
    const sk2d::Attachment* ba = bs->slots[i].attachment;
    ASSERT_NE(ja, nullptr);
    ASSERT_NE(ba, nullptr);
    ASSERT_EQ(ba->kind, ja->kind);
    // One size serves both kinds: a region writes four x, y corners, which is 8 floats, and a mesh
    // writes two floats per vertex. The part that is not written stays zero in both buffers and so
    // compares equal.
    std::vector<float> jv(8 + 2 * ja->vertex_count), bv(8 + 2 * ba->vertex_count);
    ASSERT_EQ(jv.size(), bv.size());
    if (ja->kind == sk2d::AttachmentKind::Region) {
      // A region follows a single bone, so the slot's bone is enough. A mesh is given the whole
      // skeleton and the slot.
      sk2d::region_world_vertices(*ja, js->bones[size_t(js->slots[i].bone)], jv.data());
      sk2d::region_world_vertices(*ba, bs->bones[size_t(bs->slots[i].bone)], bv.data());
    } else {
      sk2d::mesh_world_vertices(*ja, *js, js->slots[i], jv.data());
      sk2d::mesh_world_vertices(*ba, *bs, bs->slots[i], bv.data());
    }
    for (size_t k = 0; k < jv.size(); ++k) EXPECT_NEAR(bv[k], jv[k], 1e-4) << "slot " << i << " value " << k;
    // Four u, v pairs cover a region's corners and also the generated mesh, which is a quad.
    for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(ba->uvs[k], ja->uvs[k], 1e-4);
    ++compared;
  }
  // Guards against a loop that passes because it had no slots to compare.
  EXPECT_EQ(compared, 3u);
  sk2d::skeleton_dispose(js);
  sk2d::skeleton_dispose(bs);

  // Drawn as an entity part, it puts its colours where the JSON model puts them.
  const Handle p = spine_part("rc_name = \"sp.twin\" ; height = 2");
  ASSERT_NE(model_of(p), nullptr);
  const gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img,
                     {at_model(-0.7f, -0.2f, RedPx), at_model(-0.2f, 0.7f, BluePx), at_model(0.8f, 1.2f, GreenPx),
                      at_model(-0.25f, 0.3f, BluePx), at_model(0.25f, 0.7f, GreenPx), at_model(0.5f, 1.6f, BlackPx)},
                     "spine-binary-model", 8));
  EXPECT_EQ(model_of(p)->_drawn_vertices, 18u);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  twin.unload();
}

TEST_F(SpineParts, AMissingPageTextureLeavesTheInvalidHandleAndNoSize)
{
  sk2d::AtlasPage page;
  // The page starts with values that are neither the invalid handle nor zero, so the test can tell
  // a field that was reset from one that was left alone. The same page is then used for a texture
  // that exists, showing that a failed lookup does not stop a later one.
  page.renderer_object = 7;
  page.width = page.height = 9;
  game::spine_atlas_page_texture(&page, "no-such-page", nullptr);
  EXPECT_EQ(page.renderer_object, rhi::InvalidHandle);
  EXPECT_EQ(page.width, 0);
  EXPECT_EQ(page.height, 0);
  game::spine_atlas_page_texture(&page, "sp-page-b", nullptr);
  EXPECT_NE(page.renderer_object, rhi::InvalidHandle);
  EXPECT_EQ(page.width, 4);
  EXPECT_EQ(page.height, 4);
}

TEST_F(SpineParts, AnUnknownReconstructWarnsThenConstructs)
{
  // A reload of the package that now holds a record it did not hold before.
  add_model("sp.late", model.json);
  support::CaptureLog log;
  // SetUp has already loaded this package, so this second load takes the reload path. "sp.late"
  // has no object to rebuild there, which gives the warning, and it is then constructed as new.
  ASSERT_TRUE(spine.load());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "SpineModel", "\"sp.late\" not constructed, adding new"));
  EXPECT_NE(ResourceCache::instance().class_pool(calc_hash("SpineModel"))->get(HString("sp.late")), nullptr);
}

// A duplicate or a reload swaps in new data; a model made before keeps its own until it goes.
TEST_F(SpineParts, ReplacedDataLivesUntilItsLastModelGoes)
{
  // The count includes the fixture's own "sp.model". Call it N: the reload makes N + 1, because p
  // still holds the old block. The duplicate then replaces the reloaded block, which no model
  // uses. Destroying the models frees the old block and gives N, and unloading the duplicate gives
  // N - 1.
  const uint32_t blocks = game::SpineBlock::live_count();
  const Handle p = spine_part("rc_name = \"sp.model\" ; height = 2");
  game::SpineBlock* first = model_of(p)->_block;
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(spine.load()) << "a reload in place";
  EXPECT_EQ(game::SpineBlock::live_count(), blocks + 1) << "the old block stays for its model";
  EXPECT_EQ(model_of(p)->_block, first);
  EXPECT_EQ(packets_of(model_of(p)).size(), 3u) << "and still draws";

  support::TestPackage dup("spine-dup");
  pack::SpineModelRecord r;
  r.atlas = model.atlas;
  r.skeleton = model.json;
  dup.add("SpineModel", "sp.model", pack::write_SpineModel(r), pack::SpineModelVersion);
  support::CaptureLog log;
  dup.load();
  EXPECT_TRUE(log.contains(LogLevel::Error, "SpineModel", "duplicate resource detected"));
  const Handle q = spine_part("rc_name = \"sp.model\" ; height = 2");
  // A part finds its data by name when it is made, so q gets the duplicate's block while p keeps
  // the first one.
  EXPECT_NE(model_of(q)->_block, first);
  EXPECT_EQ(packets_of(model_of(p)).size(), 3u);

  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  EXPECT_EQ(game::SpineBlock::live_count(), blocks) << "only the newest block is left: the duplicate's";
  dup.unload();
  EXPECT_EQ(game::SpineBlock::live_count(), blocks - 1);
}

// --- the model ---

TEST_F(SpineParts, HeightTwoOverTwoHundredUnitsScalesByAHundredthAndStandsTwoUnitsTall)
{
  // The skeleton reaches from y -50 to 150, so the scale is 2 / 200 = 0.01, and on screen the
  // model stands from -0.5 to 1.5.
  const Handle p = spine_part("rc_name = \"sp.model\" ; height = 2");
  game::SpineModel* m = model_of(p);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->_scale, 0.01f);
  // The sphere is centred on the entity with the height as its radius, not fitted to the drawn
  // shape. The box encloses that sphere: x from -2 to 2, and z from 4 - 2 to 4 + 2.
  Sphere s;
  m->get_bounding_sphere(&s);
  EXPECT_FLOAT_EQ(s.radius, 2.0f);
  EXPECT_FLOAT_EQ(s.radius_sq, 4.0f);
  EXPECT_FLOAT_EQ(s.centre.z, 4.0f);
  AABB box;
  m->get_world_bounds(&box);
  EXPECT_FLOAT_EQ(box.min_pt.x, -2.0f);
  EXPECT_FLOAT_EQ(box.max_pt.z, 6.0f);

  const gpu::test::Image img = draw();
  EXPECT_TRUE(pixels(img,
                     {at_model(-0.7f, -0.2f, RedPx), at_model(-0.2f, 0.7f, BluePx), at_model(0.8f, 1.2f, GreenPx),
                      // later slots over earlier ones
                      at_model(-0.25f, 0.3f, BluePx), at_model(0.25f, 0.7f, GreenPx),
                      // two units from y -0.5 to 1.5
                      at_model(-0.5f, -0.45f, RedPx), at_model(-0.5f, -0.6f, BlackPx), at_model(0.5f, 1.45f, GreenPx),
                      at_model(0.5f, 1.6f, BlackPx), at_model(0.5f, -0.3f, BlackPx)},
                     "spine-model", 8));
  EXPECT_EQ(m->_drawn_vertices, 18u) << "6 per region, 6 for the 6-index mesh";
}

TEST_F(SpineParts, HalfAlphaBlendsAndAMirroredBoneStillDraws)
{
  // A negative root scale negates every x, so red moves from -0.7 to 0.7. It also reverses the
  // triangles' winding, so a cull mode that drops back faces would lose the whole model. That is
  // why cull_mode is expected to be 0.
  add_model("sp.mirror", model_with("{ \"name\": \"root\" }", "{ \"name\": \"root\", \"scaleX\": -1 }"));
  ASSERT_TRUE(spine.load());
  // Slot colour (1, 1, 1, 0.5) on the low slot, the skeleton's white.
  game::SpineModel* faded = model_of(spine_part("rc_name = \"sp.model\" ; height = 2"));
  ASSERT_NE(faded, nullptr);
  // Packets follow the draw order, so the first entry here is packets[0] below. Its alpha of 0.5
  // gives the byte 127, as in the colour table above.
  faded->_skeleton->draw_order[0]->color.a = 0.5f;
  const std::vector<rhi::RenderPacket> packets = packets_of(faded);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].cull_mode, 0u);
  EXPECT_EQ(packets[0].primitive_count, 2u);
  // The vertices as written: the slot's colour times the skeleton's white.
  const uint8_t* base = rhi::dynamic_data().vertex_data();
  ASSERT_NE(base, nullptr);
  for (int i = 0; i < 6; ++i) {
    game::SpineVertex v;
    // base_vertex counts whole vertices, so it is multiplied by the vertex size to get a byte
    // offset. Copying the bytes out avoids treating raw buffer memory as a vertex object.
    std::memcpy(&v, base + (uint32_t(packets[0].base_vertex) + uint32_t(i)) * sizeof v, sizeof v);
    EXPECT_EQ(v.rgba[0], 255);
    EXPECT_EQ(v.rgba[1], 255);
    EXPECT_EQ(v.rgba[2], 255);
    EXPECT_EQ(v.rgba[3], 127) << i;
    EXPECT_EQ(v.z, 0.0f);
  }
  // Half the red over the black; the target's alpha is the source alpha squared (0.25).
  EXPECT_TRUE(pixels(draw(), {at_model(-0.7f, -0.2f, 0x40800000u)}, "spine-faded", 6));

  // The faded model has to go first, or its red at x -0.7 would spoil the probe that expects black
  // there.
  game::Entity::destroy(last_entity);
  spine_part("rc_name = \"sp.mirror\" ; height = 2");
  EXPECT_TRUE(pixels(draw(), {at_model(0.7f, -0.2f, RedPx), at_model(-0.7f, -0.2f, BlackPx)}, "spine-mirror", 8));
}

TEST_F(SpineParts, AMeshWritesOneVertexPerIndexWhateverItsSize)
{
  // 12 indices: the quad's two triangles twice.
  add_model("sp.twelve", model_with("\"triangles\": [0, 1, 2, 0, 2, 3]", "\"triangles\": [0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3]"));
  // A fan of 600 vertices whose top vertex is the last, at y 777: the whole mesh counts and draws.
  std::string uvs, verts, tris;
  // Vertices 0 to 598 follow an arc of radius 40, from (40, -40) up to about y 0 and down again;
  // vertex 599 is moved to (0, 727). The mesh's bone sits 50 higher, which puts the top at 777.
  // Triangles start at i = 2, giving 598 of them, or 1794 indices.
  for (int i = 0; i < 600; ++i) {
    const float a = float(i) / 599.0f * 3.14159265f;
    const float x = i == 599 ? 0.0f : 40.0f * std::cos(a), y = i == 599 ? 727.0f : 40.0f * std::sin(a) - 40.0f;
    // x runs from 40 down to nearly -40, so u stays between 0.1 and 0.9, inside the page.
    uvs += (i ? "," : "") + std::to_string(0.5f + x / 100.0f) + "," + std::to_string(0.5f);
    verts += (i ? "," : "") + std::to_string(x) + "," + std::to_string(y);
    if (i >= 2) tris += (i > 2 ? "," : "") + std::string("0,") + std::to_string(i - 1) + "," + std::to_string(i);
  }
  std::string fan = model_with("\"uvs\": [0, 1, 0, 0, 1, 0, 1, 1]", "\"uvs\": [" + uvs + "]");
  // 31 here and 48 on the next line are the lengths of the texts searched for, and must change
  // together with them.
  fan.replace(fan.find("\"triangles\": [0, 1, 2, 0, 2, 3]"), 31, "\"triangles\": [" + tris + "]");
  fan.replace(fan.find("\"vertices\": [-40, -40, -40, 40, 40, 40, 40, -40]"), 48, "\"vertices\": [" + verts + "]");
  add_model("sp.fan", fan);
  ASSERT_TRUE(spine.load());
  // The fan's extent runs from the low region's bottom at -50 to 777, which is 827 units. A scale
  // taken from only some of the mesh's vertices would miss the last one and come out larger.
  const struct {
    const char* name;
    uint32_t mesh_vertices;
    float scale;
  } rows[] = {{"sp.model", 6, 0.01f}, {"sp.twelve", 12, 0.01f}, {"sp.fan", 598 * 3, 2.0f / (777.0f + 50.0f)}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    game::SpineModel* m = model_of(spine_part(std::string("rc_name = \"") + r.name + "\" ; height = 2"));
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->_scale, r.scale, 1e-6f);
    const std::vector<rhi::RenderPacket> packets = packets_of(m);
    ASSERT_EQ(packets.size(), 3u);
    // The mesh is the second slot, so its packet is the second. Its triangle count is the index
    // count over three: 2, 4 and 598. The other 12 vertices belong to the two regions, 6 each.
    EXPECT_EQ(packets[1].primitive_count, r.mesh_vertices / 3);
    EXPECT_EQ(m->_drawn_vertices, 12u + r.mesh_vertices);
    game::Entity::destroy(last_entity);
  }
}

TEST_F(SpineParts, FlatOrEmptyModelsKeepTheirScaleAndDrawNothing)
{
  // This region has width but no height, so its extent is zero and height over extent would be
  // infinite. "sp.empty" has a slot with no attachment, so there is no vertex to measure at all.
  // Both must end with scale 0.
  add_model("sp.flat", R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "s", "bone": "root", "attachment": "red" } ],
    "skins": { "default": { "s": { "red": { "width": 100, "height": 0 } } } } })");
  add_model("sp.empty", R"({ "bones": [ { "name": "root" } ], "slots": [ { "name": "s", "bone": "root" } ] })");
  ASSERT_TRUE(spine.load());
  for (const char* name : {"sp.flat", "sp.empty"}) {
    SCOPED_TRACE(name);
    support::CaptureLog log;
    game::SpineModel* m = model_of(spine_part(std::string("rc_name = \"") + name + "\" ; height = 2"));
    ASSERT_NE(m, nullptr);
    // Several draws in a row show that the warning is not repeated on each one.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(packets_of(m).empty());
    EXPECT_EQ(m->_scale, 0.0f);
    EXPECT_TRUE(std::isfinite(m->_height));
    EXPECT_EQ(log.count("no vertical extent"), 1u) << "warned once";
  }
  // A missing resource: the cache says so, the model is in the scene and draws nothing.
  support::CaptureLog log;
  game::SpineModel* none = model_of(spine_part("rc_name = \"sp.nothing\""));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->_skeleton, nullptr);
  EXPECT_TRUE(packets_of(none).empty());
  EXPECT_TRUE(log.contains("\"sp.nothing\" not found"));
}

TEST_F(SpineParts, FullVertexMemorySkipsTheAttachmentAndTextureSetsStayFlat)
{
  game::SpineModel* m = model_of(spine_part("rc_name = \"sp.model\" ; height = 2"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(packets_of(m).size(), 3u);
  // Counted after the first draw, which is when the model's page sets are made. Counting earlier
  // would make the later comparisons wrong.
  const uint32_t sets = rhi::texture_set_registry_count();
  for (int i = 0; i < 1000; ++i) {
    // Ending the frame now and then releases vertex memory for reuse. A hundred draws take 100 *
    // 18 vertices * 24 bytes, or 43,200 bytes, between two frame ends.
    if (i % 100 == 0) rhi::end_frame();
    ASSERT_EQ(packets_of(m).size(), 3u) << i;
  }
  EXPECT_EQ(rhi::texture_set_registry_count(), sets) << "one set per page, made once";

  // Take what is left of the ring, then draw: each attachment is skipped, none written out of bounds.
  rhi::end_frame();
  rhi::DynamicData& dd = rhi::dynamic_data();
  const rhi::DynamicData::Entry& e = dd.vertex_entry(dd.current_vertex_index());
  // The remainder is rounded down to whole vertices of 24 bytes: with 100 bytes left, 96 are taken
  // and 4 remain. Less than one vertex then fits, while each attachment needs at least six.
  const uint32_t left = e.size - e.used;
  if (left >= 24) {
    ASSERT_NE(dd.alloc_vertices(left / 24 * 24, 24), rhi::DynamicData::AllocFailed);
  }
  support::AssertProbe probe;
  support::CaptureLog log;
  EXPECT_TRUE(packets_of(m).empty());
  EXPECT_EQ(m->_skipped, 3u);
  EXPECT_EQ(probe.count(), 3u) << "one report per attachment";
  rhi::end_frame();
  EXPECT_EQ(packets_of(m).size(), 3u) << "the next frame draws again";

  // The resource class stays while a model lives.
  EP::SpineModel::get_class()->release_shared();
  EXPECT_TRUE(game::SpineData::class_registered());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "game.SpineModel", "still live"));
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  EXPECT_EQ(rhi::texture_set_registry_count(), sets - 2) << "the model's two page sets go with it";
}
