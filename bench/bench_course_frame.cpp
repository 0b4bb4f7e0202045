// A frame at the size of a course, at 1280 x 720: 300 static meshes of 5 kinds, 200 billboards, 50
// skinned meshes posed every frame, 500 entities of 3 parts each (five of them moved a frame) and 20
// radius searches, through the engine (entity update and searches, set_pose, setup_view, render of
// "default", the packets submitted, end_frame), against the peer in the same run: the same plain work on
// flat arrays (parts, moves and brute-force searches; glm skinning into the same palette buffers) and
// the same draws issued straight through Platform/gpu on the immediate context (the engine's programs,
// buffers, textures and constant buffers, each buffer's contents sent once a frame, the billboards'
// vertices written into a buffer of the peer's own), then the present.
// Run headless with SDL_VIDEODRIVER=offscreen and LP_NUM_THREADS=2.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartClass.h"
#include "Platform/gpu/gpu_Context.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"
#include "bench/bench_BillboardMaterial.h"
#include "bench/bench_PartClass.h"

namespace {

// Times a whole frame of game and render work through the engine and through a hand-written peer,
// on one shared Course. The first call to course() loads the content, fills the scene, spawns the
// entities and runs three engine frames, then copies the last one's packets. The engine's
// benchmark goes on running such frames, while the peer repeats the game work on arrays of its own
// and replays the copied packets on the immediate context. Both start at frame 3 and derive moves,
// searches and bone angles from the frame number, so a formula changed on one side must change on
// the other.
constexpr uint32_t CourseStatics = 300, CourseKinds = 5, CourseBillboards = 200, CourseSkinned = 50;
constexpr uint32_t CourseEntities = 500, CourseMovesPerFrame = 5, CourseSearches = 20;
constexpr float CourseFrameSeconds = 1.0f / 60.0f, CourseSearchRadius = 8.0f;
constexpr uint32_t CourseRingBuffers = 3; // the device makes its dynamic ring of three buffers

// Set-up stops the process at the first failure, as times taken on an incomplete scene would mean
// nothing. The attribute lets callers use a pointer after the check without a return.
[[noreturn]] void course_fail(const char* what)
{
  std::fprintf(stderr, "bench_course_frame: %s\n", what);
  std::abort();
}

// Three small part classes with pools of their own, touched every frame.
bench::TouchedPartClass<0xD1> g_course_a("CourseA", 2048);
bench::TouchedPartClass<0xD2> g_course_b("CourseB", 2048);
bench::TouchedPartClass<0xD3> g_course_c("CourseC", 2048);
// At namespace scope, so the node handed to add_prototype stays alive after the set-up function
// has returned.
DataTree g_course_prototypes;

struct Course {
  cam::Camera camera;
  viz3::Scene* scene = nullptr;
  // These vectors own the nodes; the scene is given plain pointers to them. Through unique_ptr a
  // node keeps its address when its vector grows.
  std::vector<std::unique_ptr<viz3::StaticMesh>> statics;
  std::vector<std::unique_ptr<viz3::Billboard>> billboards;
  std::vector<std::unique_ptr<viz3::SkeletalMesh>> skinned;
  MultiPartObject3D::Pose pose;
  std::vector<game::Handle> entities;
  std::vector<Vector3> moves, searches; // per frame: CourseMovesPerFrame and CourseSearches of them, cycled
  uint32_t tag = 0;
  rhi::Handle texture = rhi::InvalidHandle;
  // Filled by the engine's frame and kept here so that the set-up and the draw counter can read
  // them after it.
  Array<rhi::RenderPacket> opaque{&mem::tmp_mem()}, transparent{&mem::tmp_mem()};
  // The peer's.
  std::vector<rhi::RenderPacket> packets; // one frame of the engine's, in draw order
  // Runs parallel to packets: true where the peer has to bind its own vertex buffer in place of
  // the packet's.
  std::vector<bool> billboard_packet;
  std::vector<Vector3> billboard_centres;
  rhi::Handle peer_ring = rhi::InvalidHandle;
  std::vector<rhi::Handle> palette_buffers, world_buffers; // of the skinned packets
  uint32_t palette_reg = 0, world_reg = 0;
  gpu::Ref<gpu::DepthStencilState> depth;
  gpu::Ref<gpu::RasterizerState> raster;
};

// Picks a depth from 10 to 60 and scales the sideways range with it, so that the points fill a
// widening wedge ahead of the origin. With a spread of 60, a point at depth 30 lies within 30 to
// either side and within 15 up or down. The depth is drawn first, then x and y, and a change to
// that order would move everything placed later from the same generator.
Vector3 course_place(std::mt19937& rng, float spread)
{
  std::uniform_real_distribution<float> side(-spread, spread), ahead(10.0f, 60.0f);
  const float z = ahead(rng);
  return Vector3{side(rng) * z / 60.0f, side(rng) * z / 120.0f, z};
}

// Turns both bones about z by 0.01 radians a frame, starting over after 100 frames, with the
// second bone 7 frames ahead and one unit up. At frame 3 the angles are 0.03 and 0.10. The peer's
// skinning repeats this formula.
void course_pose(Course& c, uint32_t frame)
{
  for (uint32_t i = 0; i < 2; ++i)
    c.pose.set_part(i, Quaternion::from_axis_angle(Vector3{0, 0, 1}, 0.01f * float((frame + 7 * i) % 100)),
                    Vector3{0, i ? 1.0f : 0.0f, 0});
}

pack::MaterialPresetRecord course_preset(const char* uid, const char* material, float r, float g, float b)
{
  pack::MaterialPresetRecord p;
  p.uid = uid;
  p.material_uid = material;
  // The signature and the pin names are matched by position: LIGHTING takes NONE and BLEND takes
  // BLEND_NONE. Both have to be options of the pins that course_load_content writes into the
  // materials.
  p.signature = {"NONE", "BLEND_NONE"};
  p.pin_uids = {"LIGHTING", "BLEND"};
  p.properties.push_back({"DiffuseColor", "", false, {r, g, b, 1}});
  return p;
}

// Brings up the device, the shader folder, the resource classes, the materials and then the
// package, in that order: the package's meshes name the materials, and its entries are of the
// classes registered before.
void course_load_content()
{
  // The last argument of 0 keeps a driver already chosen in the environment.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  rhi_Config config;
  if (!rhi::create_device(config)) course_fail("no render device");
  rhi::request_resize(1280, 720, false);
  // The size is checked only after a frame has ended, as the resize before it is a request.
  rhi::end_frame();
  if (rhi::current_width() != 1280 || rhi::current_height() != 720) course_fail("not 1280 x 720");
  // An array and not a pointer to a literal, as mkdtemp writes the name it made over the X's. Each
  // run gets a fresh folder.
  char dir[] = "/tmp/bench-course-frame-XXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) course_fail("temporary folder");
  // The programs include the content's shared headers (".slh") beside them.
  for (const char* f : {"vp-mesh.sl", "fp-mesh.sl", "fp-mesh_shadow.sl", "vp-skinned.sl", "skinning.slh", "gbuffer.slh",
                        "vp-billboard.sl", "fp-billboard.sl"})
    std::filesystem::copy_file(std::filesystem::path(TARNIS_CONTENT_DIR) / "shaders" / f, std::filesystem::path("shaders") / f);
  ResourceCache::instance().initialize();
  viz3::StaticMeshResource::register_class();
  MeshSkeleton::register_resource_class();
  SkeletalMesh3::register_resource_class();
  // The two materials differ in name and vertex program alone; the fragment program and the pins
  // are shared.
  for (const char* uid : {"mesh", "course.skinned"}) {
    pack::MaterialRecord m;
    m.uid = uid;
    const bool skinned = std::strcmp(uid, "mesh") != 0;
    m.passes.push_back({"default", skinned ? "shaders/vp-skinned.sl" : "shaders/vp-mesh.sl", "shaders/fp-mesh.sl", 0});
    m.pins.push_back({"LIGHTING", "NONE", {{"NONE", "unlit"}, {"PERVERTEX", "per vertex"}}});
    m.pins.push_back({"BLEND", "BLEND_NONE", {{"BLEND_NONE", "opaque"}, {"BLEND_ALPHA", "alpha blended"}}});
    const std::string mat = pack::write_Material(m);
    if (!viz3::Material::register_block(mat.data(), uint32_t(mat.size()))) course_fail("mesh material");
  }
  if (!bench::register_billboard_material()) course_fail("billboard material");

  pack::PackageWriter w;
  const pack::MeshGeometry kinds[CourseKinds] = {
      pack::generate_box(0.5f, 0.5f, 0.5f), pack::generate_box(0.2f, 2.0f, 0.2f), pack::generate_uv_sphere(0.7f, 8, 12),
      pack::generate_tile(2.0f, 2.0f), pack::generate_box(3.0f, 0.2f, 0.5f)};
  // Each kind gets a preset and a colour of its own: red climbs from 0.2 to 1.0 and blue falls
  // from 1.0 to 0.4 as k goes from 0 to 4.
  for (uint32_t k = 0; k < CourseKinds; ++k) {
    const std::string name = "course.static" + std::to_string(k);
    const pack::MaterialPresetRecord p =
        course_preset(("course" + std::to_string(k)).c_str(), "mesh", 0.2f * float(k + 1), 0.5f, 1.0f - 0.15f * float(k));
    w.add("StaticMesh3", name.c_str(), pack::write_StaticMesh3(pack::static_mesh_of(kinds[k], p)), pack::StaticMesh3Version);
  }
  pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.2f, 0.8f);
  pack::SkeletalMeshRecord r;
  pack::SkeletalMeshPartRecord part;
  part.name = "body";
  part.skins = {{"plain", {course_preset("course.skin", "course.skinned", 0.9f, 0.9f, 0.2f)}}};
  part.mesh = bar.mesh;
  r.parts.push_back(part);
  // Refers to the skeleton by the name under which it is added to the package below; the two have
  // to agree.
  r.skeleton = "course.bones";
  for (int i = 0; i < 4; ++i) r.sphere[i] = bar.sphere[i];
  for (int i = 0; i < 3; ++i) {
    r.box_min[i] = bar.box_min[i];
    r.box_max[i] = bar.box_max[i];
  }
  w.add("MeshSkeleton", "course.bones", pack::write_MeshSkeleton(bar.skeleton), MeshSkeleton::Version);
  w.add("SkeletalMesh3", "course.skinned", pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
  // Static, so that the bytes the stream points at stay in memory after this function returns.
  static std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  if (!ResourceCache::instance().load_package_stream(s, "bench-course")) course_fail("package");
}

// Registers the part classes before it parses the prototype that names them, and the tag before
// parse_tags turns its name into the mask that both sides' searches use.
void course_setup_entities(Course& c, std::mt19937& rng)
{
  game::Entity::initialize(nullptr);
  game::Entity::register_part_class(&g_course_a);
  game::Entity::register_part_class(&g_course_b);
  game::Entity::register_part_class(&g_course_c);
  const std::string text = R"(entity { type = "racer"
      part { type = "CourseA" } part { type = "CourseB" } part { type = "CourseC" } })";
  DataParser p;
  p.parse_memory(text.data(), uint32_t(text.size()), g_course_prototypes, DataParser::FormatText, "course");
  game::Entity::add_prototype(g_course_prototypes.root_node()->child(0));
  game::Entity::add_tag("course");
  c.tag = game::Entity::parse_tags("course");
  for (uint32_t i = 0; i < CourseEntities; ++i) {
    game::Handle h;
    game::Entity::spawn(&h, FixedName("racer"), Matrix4::translation_matrix(course_place(rng, 64.0f)));
    game::Entity::add_tags(h, c.tag);
    c.entities.push_back(h);
  }
  // A hundred frames' worth, 500 moves and 2000 searches, is drawn in advance, so that no random
  // numbers are made in the timed loops. The index wraps, and frame 100 uses frame 0's again.
  for (uint32_t i = 0; i < 100 * CourseMovesPerFrame; ++i) c.moves.push_back(course_place(rng, 64.0f));
  for (uint32_t i = 0; i < 100 * CourseSearches; ++i) c.searches.push_back(course_place(rng, 64.0f));
}

// Declared ahead because course() runs warm-up frames with it.
void course_engine_frame(Course& c, uint32_t frame);

// Builds the shared state on the first call and returns the same object afterwards. Nothing
// deletes it, so the nodes and device objects it holds aren't torn down at exit. Content comes
// before the nodes that use it, and both before the warm-up frames.
Course& course()
{
  static Course* made = nullptr;
  if (made) return *made;
  course_load_content();
  made = new Course;
  Course& c = *made;
  // One generator with a fixed seed places the statics, the skinned meshes, the billboards and the
  // entities in turn, so changing one count shifts all that is placed after it.
  std::mt19937 rng(17);
  c.scene = VisualWorld3D::instance()->create_scene("course");
  for (uint32_t i = 0; i < CourseStatics; ++i) {
    auto n = std::make_unique<viz3::StaticMesh>();
    // Kinds are dealt out in turn, 60 meshes of each.
    if (!n->set_mesh(("course.static" + std::to_string(i % CourseKinds)).c_str())) course_fail("static mesh");
    n->set_xform(Matrix4::translation_matrix(course_place(rng, 60.0f)));
    c.scene->add(n.get());
    c.statics.push_back(std::move(n));
  }
  for (uint32_t i = 0; i < CourseSkinned; ++i) {
    auto n = std::make_unique<viz3::SkeletalMesh>();
    if (!n->set_mesh("course.skinned")) course_fail("skinned mesh");
    n->set_local_xform(Matrix4::translation_matrix(course_place(rng, 50.0f)));
    c.scene->add(n.get());
    c.skinned.push_back(std::move(n));
  }
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 4;
  c.texture = rhi::create_texture(td);
  for (uint32_t i = 0; i < CourseBillboards; ++i) {
    auto b = std::make_unique<viz3::Billboard>();
    if (!b->set_blending(2)) course_fail("billboard variant");
    b->image().assign(c.texture, 0, 0, 1, 1, false);
    b->set_size(1.0f + float(i % 3), 1.5f);
    b->set_color(Color(1.0f, 0.6f, 0.3f, 1.0f));
    const Vector3 at = course_place(rng, 60.0f);
    b->set_local_xform(Matrix4::translation_matrix(at));
    c.scene->add(b.get());
    // Stored in creation order, as the peer derives the width from the same index (i % 3) and has
    // to pair it with the right centre.
    c.billboard_centres.push_back(at);
    c.billboards.push_back(std::move(b));
  }
  c.pose.resize(2);
  course_setup_entities(c, rng);
  if (chdir("/") != 0) course_fail("folder");

  // The first frames build llvmpipe's programs; neither side should pay that. The last one's packets
  // are what the peer draws.
  for (uint32_t f = 0; f < 3; ++f) course_engine_frame(c, f);
  // Opaque packets go first, as in the engine's submission. They are copied because later engine
  // frames fill these arrays again.
  c.packets.assign(c.opaque.begin(), c.opaque.end());
  c.packets.insert(c.packets.end(), c.transparent.begin(), c.transparent.end());
  rhi::DynamicData& dd = rhi::dynamic_data();
  for (const rhi::RenderPacket& p : c.packets) {
    // Packets on any of the ring's buffers are the billboards'.
    bool ring = false;
    for (uint32_t i = 0; i < CourseRingBuffers; ++i) ring |= p.vertex_buffers[0] == dd.vertex_entry(i).buffer;
    c.billboard_packet.push_back(ring);
  }
  // 200 * 216 = 43200 bytes, one frame of billboards; the peer rewrites the whole buffer each
  // frame.
  rhi::create_vertex_buffer(&c.peer_ring, CourseBillboards * 216, nullptr, rhi::usageDynamic);
  const SkeletalMesh3* res = c.skinned[0]->data();
  // The skinned nodes all use one mesh resource, so the registers found through its first preset
  // hold for the 50 of them.
  viz3::MaterialPreset& preset = const_cast<SkeletalMesh3*>(res)->part(0).skins[0].presets[0];
  const viz3::MaterialVariant::RenderPass* pass = preset.variant()->find_pass(FixedName("default"));
  // A property is found by the hash of its name. It gives the register where its data starts and
  // the index of its buffer in a packet's vertex_const_buffers.
  const rhi::ShaderProp* bones = pass->vertex_program().find(calc_hash("BoneWeight"));
  const rhi::ShaderProp* world = pass->vertex_program().find(calc_hash("World"));
  if (!bones || !world) course_fail("skinned program props");
  c.palette_reg = bones->reg;
  c.world_reg = world->reg;
  // The peer uses one index for these buffers and for the skinned nodes, so each node has to give
  // exactly one packet here. A mesh with a second packet would pair the later buffers with the
  // wrong nodes.
  for (auto& m : c.skinned)
    for (const rhi::RenderPacket& p : m->mesh(0).packets()) {
      c.palette_buffers.push_back(p.vertex_const_buffers[bones->buffer]);
      c.world_buffers.push_back(p.vertex_const_buffers[world->buffer]);
    }
  gpu::DepthStencilDesc dd_desc;
  // Stands in for packets that name no depth state of their own.
  dd_desc.depth_func = gpu::Comparison::LessEqual;
  gpu::DepthStencilState* ds = nullptr;
  gpu::RasterizerState* rs = nullptr;
  rhi::device()->create_depth_stencil_state(dd_desc, &ds);
  rhi::device()->create_rasterizer_state(gpu::RasterizerDesc{}, &rs);
  // Takes over the reference that the create call returned, so no further release is needed for
  // the raw pointers.
  c.depth = gpu::Ref<gpu::DepthStencilState>::adopt(ds);
  c.raster = gpu::Ref<gpu::RasterizerState>::adopt(rs);
  return c;
}

// Runs one frame in a fixed order: moves, entity update, searches, poses, then the view, the
// packets and their submission. The peer follows the same order, so that its searches also see
// this frame's moves.
void course_engine_frame(Course& c, uint32_t frame)
{
  for (uint32_t m = 0; m < CourseMovesPerFrame; ++m) {
    const Vector3& p = c.moves[(frame * CourseMovesPerFrame + m) % c.moves.size()];
    // Steps of 101 over 500 entities pick five different ones a frame: at frame 3 they are 21,
    // 122, 223, 324 and 425.
    game::Entity::set_position(c.entities[(frame * 7 + m * 101) % c.entities.size()], p.x, p.y, p.z);
  }
  game::Entity::update(CourseFrameSeconds);
  Array<game::Handle> found(&mem::tmp_mem());
  uint32_t hits = 0;
  for (uint32_t s = 0; s < CourseSearches; ++s) {
    const Vector3& q = c.searches[(frame * CourseSearches + s) % c.searches.size()];
    // The hits are added up and handed to DoNotOptimize, which keeps the searches from being
    // dropped as unused.
    hits += game::Entity::find_in_radius(q.x, q.y, q.z, CourseSearchRadius, c.tag, found);
  }
  benchmark::DoNotOptimize(hits);
  course_pose(c, frame);
  for (auto& m : c.skinned) m->set_pose(c.pose);

  VisualWorld3D* world = VisualWorld3D::instance();
  // Static, so the name is built once and not in each timed frame.
  static const FixedName pass("default");
  world->setup_view(&c.camera, false);
  world->render(pass, &c.camera, &c.opaque, &c.transparent);
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  rhi::RenderSceneDesc d;
  // Asks for a scene with a single packet list, which takes both groups of packets.
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  rhi::submit_packets(list, c.opaque.begin(), c.opaque.count());
  // Submitted after the opaque ones, as blended surfaces have to be drawn over what lies behind
  // them.
  rhi::submit_packets(list, c.transparent.begin(), c.transparent.count());
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
  rhi::end_frame();
}

void BM_CourseFrameThroughTheEngine(benchmark::State& state)
{
  Course& c = course();
  // Frames 0 to 2 were the warm-up in course(). The peer starts at 3 too, so both go through the
  // same moves and poses.
  uint32_t frame = 3;
  for (auto _ : state) course_engine_frame(c, frame++);
  // From the last frame; set against the peer's counter it shows whether both sides drew the same
  // number of packets.
  state.counters["draws"] = double(c.opaque.count() + c.transparent.count());
}

// ---- the peer ----

struct PeerRacer {
  Vector3 position;
  // Three floats for the three parts of an entity; the peer adds the frame's time to each.
  float parts[3];
  uint32_t tags;
};

void BM_CourseFramePlainPeer(benchmark::State& state)
{
  Course& c = course();
  std::vector<PeerRacer> racers;
  for (game::Handle h : c.entities) {
    Vector3 p;
    // Copies the positions as they are on entry, so if the engine's benchmark ran first, the
    // racers start from where its moves left the entities.
    game::Entity::get_position(&p, h);
    racers.push_back({p, {0, 0, 0}, c.tag});
  }
  // Reused by every search, as clear() keeps a vector's memory and so spares the peer an
  // allocation each time.
  std::vector<uint32_t> found;
  glm::mat4 model[2], skin[2];
  // Takes a vertex from the mesh's space into its bone's. The second bone of the bar starts 0.8
  // up, the length given to generate_two_bone_bar, hence the shift of -0.8.
  const glm::mat4 inverse_bind[2] = {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), glm::vec3(0, -0.8f, 0))};
  gpu::DeviceContext* ctx = rhi::immediate_context();
  gpu::RenderTargetView* rtv = rhi::back_buffer_view();
  const float clear[4] = {0, 0, 0, 1};
  gpu::Viewport vp;
  vp.width = float(rhi::current_width());
  vp.height = float(rhi::current_height());
  std::vector<const rhi::ConstBuffer*> sent; // buffers whose contents went out this frame
  uint32_t frame = 3;
  for (auto _ : state) {
    // Plain game work on flat arrays.
    for (uint32_t m = 0; m < CourseMovesPerFrame; ++m)
      racers[(frame * 7 + m * 101) % racers.size()].position = c.moves[(frame * CourseMovesPerFrame + m) % c.moves.size()];
    // The counterpart of the entity update: a walk over all 500 racers and their three parts.
    for (PeerRacer& r : racers)
      for (float& p : r.parts) p += CourseFrameSeconds;
    uint32_t hits = 0;
    for (uint32_t s = 0; s < CourseSearches; ++s) {
      const Vector3& q = c.searches[(frame * CourseSearches + s) % c.searches.size()];
      found.clear();
      for (uint32_t i = 0; i < racers.size(); ++i) {
        const Vector3& p = racers[i].position;
        // The squared distance is compared with 8 * 8 = 64, which spares a square root for each of
        // the 500 racers in each search.
        const float d = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z);
        if (d < CourseSearchRadius * CourseSearchRadius && (racers[i].tags & c.tag)) found.push_back(i);
      }
      hits += uint32_t(found.size());
    }
    benchmark::DoNotOptimize(hits);
    // Skinning: two bones a mesh, into the same palette and World buffers.
    for (uint32_t i = 0; i < 2; ++i) {
      const glm::quat q = glm::angleAxis(0.01f * float((frame + 7 * i) % 100), glm::vec3(0, 0, 1));
      glm::mat4 local = glm::mat4_cast(q);
      // glm keeps matrices by column, so index 3 is the translation, and its last element has to
      // stay 1.
      local[3] = glm::vec4(0, i ? 1.0f : 0.0f, 0, 1);
      // The second bone hangs from the first, so its matrix is multiplied by model[0]; the loop
      // has to handle the parent before the child.
      model[i] = i ? model[0] * local : local;
      skin[i] = model[i] * inverse_bind[i];
    }
    for (uint32_t m = 0; m < c.palette_buffers.size(); ++m) {
      // Two matrices of four registers each make 8. skin is one contiguous array, so the pointer
      // to its first element covers both.
      rhi::set_const_data(c.palette_buffers[m], c.palette_reg, 8, glm::value_ptr(skin[0]));
      const Matrix4& w = c.skinned[m]->get_world_xform();
      rhi::set_const_data(c.world_buffers[m], c.world_reg, 4, w.m);
    }
    // The billboards' vertices, written plainly.
    auto* v = static_cast<viz3::Billboard::Vertex*>(rhi::map_vertex_buffer(c.peer_ring, 0));
    for (uint32_t i = 0; i < CourseBillboards; ++i) {
      const Vector3& at = c.billboard_centres[i];
      // Half extents, matching the sizes set in course(): widths of 1, 2 and 3 in turn and a
      // height of 1.5.
      const float w = (1.0f + float(i % 3)) * 0.5f, h = 0.75f;
      const float corners[6][2] = {{-w, h}, {w, h}, {w, -h}, {-w, h}, {w, -h}, {-w, -h}};
      const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 6; ++k, ++v) {
        v->centre[0] = at.x;
        v->centre[1] = at.y;
        v->centre[2] = at.z;
        v->corner[0] = corners[k][0];
        v->corner[1] = corners[k][1];
        v->offset = 0.0f;
        v->uv[0] = uv[k][0];
        v->uv[1] = uv[k][1];
        // The billboards' colour (1, 0.6, 0.3, 1) packed with alpha in the top byte, then blue,
        // green and red: 0.3 * 255 = 76.5 is cut to 0x4C and 0.6 * 255 = 153 is 0x99.
        v->color = 0xFF4C99FFu;
      }
    }
    // Unmapped before the draws below read from it.
    rhi::unmap_vertex_buffer(c.peer_ring);
    // The draws.
    ctx->om_set_render_targets(1, &rtv, rhi::depth_view());
    ctx->clear_render_target_view(rtv, clear);
    ctx->clear_depth_stencil_view(rhi::depth_view(), gpu::clear_depth, 1.0f, 0);
    ctx->rs_set_viewports(1, &vp);
    ctx->rs_set_state(c.raster.get());
    ctx->ia_set_primitive_topology(gpu::Topology::TriangleList);
    // Emptied each frame, so that every buffer in use is uploaded again, once, with this frame's
    // contents.
    sent.clear();
    uint32_t billboard = 0;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      const rhi::RenderPacket& p = c.packets[i];
      rhi::bind_pipeline_state(p.pipeline_state, p.vertex_layout, ctx);
      if (p.depth_stencil_state != rhi::InvalidHandle) rhi::bind_depth_stencil_state(p.depth_stencil_state, ctx);
      else ctx->om_set_depth_stencil_state(c.depth.get(), 0);
      if (p.sampler_state != rhi::InvalidHandle) rhi::bind_sampler_state(p.sampler_state, ctx);
      if (const rhi::TextureSet* set = p.texture_set != rhi::InvalidHandle ? rhi::get_texture_set(p.texture_set) : nullptr)
        for (uint32_t t = 0; t < set->count && t < rhi::MaxSetTextures; ++t) rhi::bind_texture(set->texture[t], t, ctx);
      // A packet carries no stride, so it comes from the layout behind its pipeline state.
      const uint32_t stride = rhi::pipeline_stream_stride(p.pipeline_state, 0);
      // The packet's own buffer is the ring as it was in the captured frame; the peer's fresh
      // vertices are in peer_ring.
      if (c.billboard_packet[i]) rhi::bind_vertex_buffer(c.peer_ring, 0, 0, stride, ctx);
      else rhi::bind_vertex_buffer(p.vertex_buffers[0], 0, 0, stride, ctx);
      if (p.index_buffer != rhi::InvalidHandle) rhi::bind_index_buffer(p.index_buffer, 0, ctx);
      // Cleared for each packet, so a slot the packet doesn't use is bound as null and not left
      // with the previous draw's buffer.
      gpu::Buffer* vs[rhi::MaxPacketConstBuffers] = {}, *fs[rhi::MaxPacketConstBuffers] = {};
      // One loop over both stages' buffers: the first vertex_const_buffer_count values of k are
      // the vertex program's and the rest the fragment program's. With 2 and 1 of them, k = 2 is
      // fragment buffer 0.
      for (uint32_t k = 0; k < p.vertex_const_buffer_count + p.fragment_const_buffer_count; ++k) {
        const bool vertex = k < p.vertex_const_buffer_count;
        const rhi::Handle h = vertex ? p.vertex_const_buffers[k] : p.fragment_const_buffers[k - p.vertex_const_buffer_count];
        const rhi::ConstBuffer* cb = rhi::find_const_buffer(h);
        if (!cb || !cb->buffer) continue;
        bool already = false;
        // Packets can share a buffer, and without this search it would be uploaded once for each
        // packet that names it.
        for (const rhi::ConstBuffer* s : sent) already |= s == cb;
        if (!already) {
          // A register is four floats, 16 bytes, so the two-bone palette alone takes 8 * 16 = 128
          // bytes.
          ctx->update_subresource(cb->buffer, 0, nullptr, cb->_value, cb->reg_count * 16, 0);
          sent.push_back(cb);
        }
        (vertex ? vs : fs)[cb->slot < 8 ? cb->slot : 0] = cb->buffer;
      }
      ctx->vs_set_constant_buffers(0, rhi::MaxPacketConstBuffers, vs);
      ctx->ps_set_constant_buffers(0, rhi::MaxPacketConstBuffers, fs);
      // Turns a count of primitives into one of vertices: a billboard's two triangles need 6.
      const uint32_t count = rhi::primitive_vertex_count(p.primitive, p.primitive_count);
      // Billboards lie one after another in peer_ring, so the counter sets the first vertex: the
      // third billboard packet starts at vertex 12. It advances only on these packets, whatever is
      // drawn between them.
      if (c.billboard_packet[i]) ctx->draw(count, 6 * billboard++);
      else if (p.index_buffer != rhi::InvalidHandle) ctx->draw_indexed(count, p.first_index, p.base_vertex);
      else ctx->draw(count, uint32_t(p.base_vertex));
    }
    // A sync interval of 0 presents without waiting for a vertical blank, which would otherwise be
    // part of the time.
    rhi::swap_chain()->present(0, 0);
    ++frame;
  }
  state.counters["draws"] = double(c.packets.size());
}

} // namespace

// Whichever of the two runs first builds the shared Course, before its timed loop begins.
BENCHMARK(BM_CourseFrameThroughTheEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CourseFramePlainPeer)->Unit(benchmark::kMillisecond);
