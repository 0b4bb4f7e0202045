// Motion description files from any bytes: the bytes become a file the registry loads, and every
// description it took is built into a motion, started on a real two-bone bar and stepped ten times.
// Node indices past the table, unknown node types, missing clips and broken links must be refused or
// left out, never read or written outside what is held.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Core/core_Quaternion.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "animation/ani_Clip.h"
#include "animation/ani_KeyframedMotionDesc.h"
#include "animation/ani_Motion.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"

namespace {

// The upper bone of the bar turned about z over 2 s, the clip the seeds name ("fz.bend").
pack::Animation2 fuzz_motion_clip()
{
  pack::Animation2 c;
  c.channel_layout = 2;
  c.names = {"Bar Upper"};
  pack::Animation2::Node n;
  n.set.names = {"pos", "rot"};
  pack::AnimationChannel pos, rot;
  pos.data_type = 3;
  rot.data_type = 4;
  rot.interp_type = 2;
  pos.keys = {{3, 0.0f, {0, 1, 0, 0}, 0}, {3, 2.0f, {0, 1, 0, 0}, 0}};
  rot.keys = {{77, 0.0f, {0, 0, 0, 1}, 0}, {77, 2.0f, {0, 0, 0.70710677f, 0.70710677f}, 0}};
  n.set.channels = {{pos, 0}, {rot, 1}};
  c.nodes = {n};
  return c;
}

struct FuzzMotionWorld {
  std::string file;
  MeshSkeletonInst bar;
  FuzzMotionWorld()
  {
    Log::set_verbosity(0);
    char dir[] = "/tmp/fuzz-motion-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    file = std::string(dir) + "/motions.tc";
    ResourceCache::instance().initialize();
    MeshSkeleton::register_resource_class();
    ani2::Clip::register_class();
    pack::PackageWriter w;
    w.add("MeshSkeleton", "fz.bar", pack::write_MeshSkeleton(pack::generate_two_bone_bar(0.25f, 1.0f).skeleton),
          MeshSkeleton::Version);
    w.add(ani2::Clip::ClassName, "fz.bend", pack::write_Animation2(fuzz_motion_clip()), pack::Animation2Version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream in(bytes.data(), uint32_t(bytes.size()));
    if (!ResourceCache::instance().load_package_stream(in, "fuzz-motion")) std::abort();
    if (!bar.bind_by_name("fz.bar")) std::abort();
  }
  ~FuzzMotionWorld()
  {
    game::EntityPart::KeyframedMotion::reset_descs();
    bar.bind(nullptr);
    ResourceCache::instance().unload_all();
    ani2::Clip::unregister_class();
    MeshSkeleton::unregister_resource_class();
    ResourceCache::instance().uninitialize();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static FuzzMotionWorld world;
  if (size > (1u << 16)) return 0;
  FILE* f = std::fopen(world.file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  game::EntityPart::KeyframedMotion::reset_descs();
  game::EntityPart::KeyframedMotion::load_descs(world.file.c_str());

  // The uids the file names, read the way the registry reads them.
  DataParser parser;
  DataTree tree;
  if (!parser.parse_memory(reinterpret_cast<const char*>(data), uint32_t(size), tree, DataParser::FormatText, "fuzz"))
    return 0;
  const DataNode* root = tree.root_node();
  if (!root) return 0;
  for (uint32_t i = 0; i < root->child_count() && i < 256; ++i) {
    const da::Attribute* uid = root->child(i)->find_attribute("uid");
    if (!uid || uid->type() != da::typeString || !uid->get_string()) continue;
    const rc_KeyframedMotionDesc* desc = game::EntityPart::KeyframedMotion::find_desc(uid->get_string());
    if (!desc) continue;
    ani2::Motion motion;
    ani2::build_keyframed_motion(motion, *desc);
    motion.start(&world.bar);
    Vector3 delta;
    for (int step = 0; step < 10; ++step) motion.update(0.1f, Vector3{0, 0, 0}, &delta);
    motion.reset();
  }
  return 0;
}
