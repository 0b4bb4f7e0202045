// Skinned meshes every frame, against the plain form, in one run: 100 meshes of 60 bones and 4
// elements (one packet each), each frame a new pose on every mesh.
// - engine: viz3::SkeletalMesh::set_pose (the pose's matrices, the model-space pass, skinning matrices
//   and every element's palette written as "BoneWeight") and prepare_render ("World");
// - peer: glm 4x4 products of parent x local and model x inverse bind, then one rhi::set_const_data per
//   element for its palette and one for its "World", into the same packets' buffers.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace {

// Together these give 400 packets a frame, each with a palette of 60 matrices, that is 240
// four-float registers.
constexpr uint32_t SkinBenchMeshes = 100;
constexpr uint32_t SkinBenchBones = 60;
constexpr uint32_t SkinBenchElements = 4;

// Holds both sides' input. The engine uses meshes and pose; the peer uses the glm arrays, which
// must describe the same skeleton and pose, and writes into the buffers of the engine's own
// packets, indexed by mesh and then element.
struct SkinBench {
  std::vector<std::unique_ptr<viz3::SkeletalMesh>> meshes;
  MultiPartObject3D::Pose pose;
  // The peer's data: parents, local rotations and translations, inverse binds, and per mesh the
  // palette and World buffers of each element's packet.
  std::vector<int32_t> parents;
  std::vector<glm::mat4> inverse_binds;
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> translations;
  std::vector<std::vector<rhi::Handle>> palette_buffers, world_buffers;
  // Read from one shader and used for every packet, which works because all the meshes share one
  // resource and its single preset.
  uint32_t palette_reg = 0, world_reg = 0;
  std::vector<uint32_t> palette; // element palette: bone of each slot
};

// A benchmark on a half-built scene would mean nothing, so any failed step ends the process and
// names itself on stderr.
[[noreturn]] void skin_bench_fail(const char* what)
{
  std::fprintf(stderr, "bench_skinning: %s\n", what);
  std::abort();
}

// The target path is relative: the working folder must already be the temporary one, with its
// shaders folder made.
void skin_bench_copy(const char* from, const char* to)
{
  std::filesystem::copy_file(std::string(TARNIS_CONTENT_DIR) + "/shaders/" + from, std::string("shaders/") + to,
                             std::filesystem::copy_options::overwrite_existing);
}

// Rotation of bone i at frame f: a small turn about an axis of its own.
void skin_bench_pose(SkinBench& b, uint32_t frame)
{
  for (uint32_t i = 0; i < SkinBenchBones; ++i) {
    // The angle runs from 0 to 0.99 radians and repeats after 100 frames; bone 3 in frame 1 turns
    // 0.04 about x.
    const float a = 0.01f * float((frame + i) % 100);
    const Vector3 axis = i % 3 == 0 ? Vector3{1, 0, 0} : (i % 3 == 1 ? Vector3{0, 1, 0} : Vector3{0, 0, 1});
    // Both forms of the pose are written on every call, so the two benchmarks carry the same cost
    // for it inside their timing. The arrays must already hold 60 entries.
    b.pose.set_part(i, Quaternion::from_axis_angle(axis, a), Vector3{0, 0.1f, 0});
    b.rotations[i] = glm::angleAxis(a, glm::vec3(axis.x, axis.y, axis.z));
    b.translations[i] = glm::vec3(0, 0.1f, 0);
  }
}

SkinBench& skin_bench()
{
  // Built on first use and kept until the process ends, so both benchmarks share the meshes and
  // buffers. The pointer is set before the work is done, but a failed step aborts, so no caller
  // gets an unfinished scene.
  static SkinBench* made = nullptr;
  if (made) return *made;
  made = new SkinBench;
  SkinBench& out = *made;
  {
    // The last argument keeps a driver already chosen in the environment. This has to come before
    // the device is created.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char dir[] = "/tmp/bench-skinning-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) skin_bench_fail("set-up step 2");
    skin_bench_copy("vp-skinned.sl", "vp-skinned.sl");
    skin_bench_copy("skinning.slh", "skinning.slh");
    skin_bench_copy("fp-mesh.sl", "fp-mesh.sl");
    if (!rhi::create_device(rhi_Config{})) skin_bench_fail("set-up step 3");
    pack::MaterialRecord m;
    m.uid = "bench.skinned";
    m.passes.push_back({"default", "shaders/vp-skinned.sl", "shaders/fp-mesh.sl", 0});
    m.pins.push_back({"LIGHTING", "NONE", {{"NONE", "unlit"}, {"PERVERTEX", "per vertex"}}});
    m.pins.push_back({"BLEND", "BLEND_NONE", {{"BLEND_NONE", "opaque"}, {"BLEND_ALPHA", "alpha blended"}}});
    const std::string mat = pack::write_Material(m);
    if (!viz3::Material::register_block(mat.data(), uint32_t(mat.size()))) skin_bench_fail("set-up step 4");

    // A tree of 60 bones, parents first, and the bar's geometry cut into four elements of 60 bones each.
    pack::MeshSkeletonDesc skeleton;
    for (uint32_t i = 0; i < SkinBenchBones; ++i) {
      // A binary tree: bones 5 and 6 both hang from bone 2. A parent's index is always below its
      // child's, which lets the peer compute all model matrices in one forward pass.
      const int32_t parent = i ? int32_t((i - 1) / 2) : -1;
      skeleton.bones.push_back({"b" + std::to_string(i), "", parent, -1, 0.0f,
                                Matrix4::translation_matrix(Vector3{0, -0.1f * float(i), 0}),
                                Matrix4::translation_matrix(Vector3{0, 0.1f, 0})});
      out.parents.push_back(parent);
      // Must match the inverse bind given to the skeleton above, or the two sides would skin with
      // different matrices.
      out.inverse_binds.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0, -0.1f * float(i), 0)));
    }
    pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
    // A copy, because the next line clears the list it comes from.
    pack::MeshElement whole = bar.mesh.elements[0];
    bar.mesh.elements.clear();
    for (uint32_t e = 0; e < SkinBenchElements; ++e) {
      pack::MeshElement el;
      // Three indices per triangle, with any remainder of the division left out: 26 triangles
      // would give 6 per element, element 1 starting at index 18.
      el.first_index = e * 3 * (whole.triangle_count / SkinBenchElements);
      el.triangle_count = whole.triangle_count / SkinBenchElements;
      // Each element lists all 60 bones, starting 15 further on: element 1 begins with bone 15 and
      // wraps round to end with bone 14.
      for (uint32_t k = 0; k < SkinBenchBones; ++k) el.bones.push_back((k + 15 * e) % SkinBenchBones);
      bar.mesh.elements.push_back(el);
    }
    pack::SkeletalMeshRecord r;
    pack::SkeletalMeshPartRecord part;
    part.name = "body";
    pack::MaterialPresetRecord preset;
    preset.uid = "bench";
    preset.material_uid = "bench.skinned";
    // One value per pin, in the order of pin_uids: LIGHTING is NONE and BLEND is BLEND_NONE, both
    // among the options registered with the material.
    preset.signature = {"NONE", "BLEND_NONE"};
    preset.pin_uids = {"LIGHTING", "BLEND"};
    part.skins = {{"plain", {preset}}};
    part.mesh = bar.mesh;
    r.parts.push_back(part);
    r.skeleton = "bench.bones";
    r.sphere[3] = 2.0f;
    r.box_max[1] = 2.0f;

    ResourceCache::instance().initialize();
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    pack::PackageWriter w;
    w.add("MeshSkeleton", "bench.bones", pack::write_MeshSkeleton(skeleton), MeshSkeleton::Version);
    w.add("SkeletalMesh3", "bench.mesh", pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
    // Static, so the package bytes outlive this block, unlike the writer and the stream over them.
    static std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    if (!ResourceCache::instance().load_package_once(s, "bench")) skin_bench_fail("set-up step 5");

    for (uint32_t i = 0; i < SkinBenchMeshes; ++i) {
      out.meshes.push_back(std::make_unique<viz3::SkeletalMesh>());
      if (!out.meshes.back()->set_mesh("bench.mesh")) skin_bench_fail("set-up step 6");
    }
    const SkeletalMesh3* res = out.meshes[0]->data();
    // The cast only gives access to the preset, to look up its shader constants; nothing in the
    // resource is changed here.
    viz3::MaterialPreset& p = const_cast<SkeletalMesh3*>(res)->part(0).skins[0].presets[0];
    const viz3::MaterialVariant::RenderPass* pass = p.variant()->find_pass(FixedName("default"));
    const rhi::ShaderProp* bones = pass->vertex_program().find(calc_hash("BoneWeight"));
    const rhi::ShaderProp* world = pass->vertex_program().find(calc_hash("World"));
    if (!bones || !world) skin_bench_fail("set-up step 7");
    out.palette_reg = bones->reg;
    out.world_reg = world->reg;
    for (auto& mesh : out.meshes) {
      out.palette_buffers.emplace_back();
      out.world_buffers.emplace_back();
      // One packet per element, so the position in these lists is the element number the peer
      // loops over.
      for (const rhi::RenderPacket& packet : mesh->mesh(0).packets()) {
        out.palette_buffers.back().push_back(packet.vertex_const_buffers[bones->buffer]);
        out.world_buffers.back().push_back(packet.vertex_const_buffers[world->buffer]);
      }
    }
    // Slot 0 is bone 15 and slot 45 is bone 0, so the peer gathers its matrices out of bone order.
    // It uses this one list for each of its elements.
    out.palette = bar.mesh.elements[1].bones;
    // skin_bench_pose writes by index and never grows these, so they get their full size here.
    out.pose.resize(SkinBenchBones);
    out.rotations.resize(SkinBenchBones);
    out.translations.resize(SkinBenchBones);
    // Leaves the temporary folder before deleting it. From here on the relative shader paths lead
    // nowhere, so whatever reads them has to be done above.
    if (chdir("/") != 0) skin_bench_fail("set-up step 8");
    std::filesystem::remove_all(dir);
  }
  return out;
}

void BM_SkeletalMeshesPosedAndPrepared(benchmark::State& state)
{
  SkinBench& b = skin_bench();
  uint32_t frame = 0;
  for (auto _ : state) {
    skin_bench_pose(b, frame++);
    for (auto& mesh : b.meshes) {
      // The pose goes in before the mesh is prepared, so each frame covers both the palette and
      // the World writes.
      mesh->set_pose(b.pose);
      mesh->prepare_render();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * SkinBenchMeshes);
}
BENCHMARK(BM_SkeletalMeshesPosedAndPrepared)->Unit(benchmark::kMicrosecond);

void BM_PlainGlmSkinningAndConstWrites(benchmark::State& state)
{
  SkinBench& b = skin_bench();
  // Allocated once outside the loop, so the peer's time holds no allocations.
  std::vector<glm::mat4> model(SkinBenchBones), skin(SkinBenchBones), slots(SkinBenchBones);
  const glm::mat4 world(1.0f);
  uint32_t frame = 0;
  for (auto _ : state) {
    skin_bench_pose(b, frame++);
    for (uint32_t m = 0; m < SkinBenchMeshes; ++m) {
      for (uint32_t i = 0; i < SkinBenchBones; ++i) {
        glm::mat4 local = glm::mat4_cast(b.rotations[i]);
        local[3] = glm::vec4(b.translations[i], 1.0f);
        // The parent's matrix is already this frame's, because parents come first; a root, with
        // parent -1, takes its local matrix as it is.
        model[i] = b.parents[i] < 0 ? local : model[uint32_t(b.parents[i])] * local;
        // Read from the right: the inverse bind takes a vertex from the mesh's space into the
        // bone's, and the model matrix then puts it where the posed bone is.
        skin[i] = model[i] * b.inverse_binds[i];
      }
      for (uint32_t e = 0; e < b.palette_buffers[m].size(); ++e) {
        // Gathered anew for every element although the list is the same, so that each packet pays
        // for its own palette.
        for (uint32_t k = 0; k < SkinBenchBones; ++k) slots[k] = skin[b.palette[k]];
        // The size is in registers, four to a matrix: 240 for the palette here and 4 for World
        // below.
        rhi::set_const_data(b.palette_buffers[m][e], b.palette_reg, SkinBenchBones * 4, glm::value_ptr(slots[0]));
        // The matrix stays the identity but is written every time, as the counterpart of
        // prepare_render.
        rhi::set_const_data(b.world_buffers[m][e], b.world_reg, 4, glm::value_ptr(world));
      }
    }
    benchmark::DoNotOptimize(slots.data());
  }
  // Items are meshes on both sides, so the rates compare per skinned mesh.
  state.SetItemsProcessed(int64_t(state.iterations()) * SkinBenchMeshes);
}
BENCHMARK(BM_PlainGlmSkinningAndConstWrites)->Unit(benchmark::kMicrosecond);

} // namespace
