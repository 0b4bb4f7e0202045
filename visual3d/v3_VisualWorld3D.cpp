#include "visual3d/v3_VisualWorld3D.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "Core/core_FixedName.h"
#include "Core/core_Format.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_SystemParam.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_Node3D.h"
#include "visual3d/v3_SegmentBillboard.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"

#if defined(TARNIS_SANITIZE) && !defined(TARNIS_TSAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

const char* const World3DChannel = "viz3.World3D";
constexpr uint32_t World3DDefaultParticleMem = 1048576;
// Packet lists grow in whole blocks, so a steady scene stops allocating after its first frames.
constexpr uint32_t World3DPacketStep = 1024;

// The visual resource classes, registered in this order and unregistered in the reverse one.
struct World3DClassRow {
  const char* name;
  void (*register_class)();
  void (*unregister_class)();
};
const World3DClassRow World3DClasses[] = {
  {"MeshSkeleton", &MeshSkeleton::register_resource_class, &MeshSkeleton::unregister_resource_class},
  {"MaterialSet3", &viz3::MaterialSet::register_class, &viz3::MaterialSet::unregister_class},
  {"StaticMesh3", &viz3::StaticMeshResource::register_class, &viz3::StaticMeshResource::unregister_class},
  {"SkeletalMesh3", &SkeletalMesh3::register_resource_class, &SkeletalMesh3::unregister_resource_class},
  {"StaticScene3", &viz3::StaticSceneResource::register_class, &viz3::StaticSceneResource::unregister_class},
};

// The object classes that keep per-view values, handed each frame's camera in this order.
const VisualWorld3D::ViewHook World3DViewHooks[] = {
  &viz3::Billboard::update_view,
  &viz3::SegmentBillboard::update_view,
  &ps::set_view_camera,
};

uint32_t world3d_mem_size(const da::Attribute* a)
{
  const float number = a->get_number(); // asserts the kind
  // Another kind holds no number at all (a text's bits would be read as the size): the default then.
  if (a->type() != da::typeNumber && a->type() != da::typeBinaryFloat) return World3DDefaultParticleMem;
  // Sizes from 2^31 up are meant as unsigned; what no u32 holds is cut to its range.
  const double v = double(number);
  if (!(v > 0.0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

// Larger priority first (as unsigned numbers), then farther first.
inline bool world3d_before(const viz3::CollectedNode& a, const viz3::CollectedNode& b)
{
  if (a.priority != b.priority) return a.priority > b.priority;
  return a.depth > b.depth;
}

// The same order as one number: the priority above the depth's bits turned so that unsigned order is
// the floats' order. It holds for every depth but NaN and -0 (which compare as the floats do not).
static_assert(offsetof(viz3::CollectedNode, depth) == 8 && offsetof(viz3::CollectedNode, priority) == 12 &&
              sizeof(viz3::CollectedNode) == 16);
static_assert(std::endian::native == std::endian::little);

inline uint64_t world3d_key(const viz3::CollectedNode& c)
{
  uint64_t k;
  std::memcpy(&k, &c.depth, sizeof k);
  return k;
}

inline uint32_t world3d_depth_to_key(uint32_t bits) { return bits ^ ((bits & 0x80000000u) ? 0xFFFFFFFFu : 0x80000000u); }
inline uint32_t world3d_key_to_depth(uint32_t key) { return key ^ ((key & 0x80000000u) ? 0x80000000u : 0xFFFFFFFFu); }

struct World3DBefore {
  bool operator()(const viz3::CollectedNode& a, const viz3::CollectedNode& b) const { return world3d_before(a, b); }
};
struct World3DKeyBefore {
  bool operator()(const viz3::CollectedNode& a, const viz3::CollectedNode& b) const
  {
    return world3d_key(a) > world3d_key(b);
  }
};

// In place, middle element as pivot; the smaller side recursed so the stack stays logarithmic.
template <class Before>
void world3d_quicksort(viz3::CollectedNode* v, int32_t lo, int32_t hi, Before before)
{
  while (lo < hi) {
    const viz3::CollectedNode pivot = v[lo + (hi - lo) / 2];
    int32_t i = lo, j = hi;
    while (i <= j) {
      while (before(v[i], pivot)) ++i;
      while (before(pivot, v[j])) --j;
      if (i <= j) {
        const viz3::CollectedNode t = v[i];
        v[i] = v[j];
        v[j] = t;
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      world3d_quicksort(v, lo, j, before);
      lo = i;
    } else {
      world3d_quicksort(v, i, hi, before);
      hi = j;
    }
  }
}

// Each comparison one unsigned compare where the depths allow it: every comparison then comes out as
// the two-step one would, so the order, ties included, is the same.
void world3d_sort(viz3::CollectedNode* v, uint32_t n)
{
  if (n < 2) return;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &v[i].depth, sizeof bits);
    if (bits == 0x80000000u || (bits & 0x7FFFFFFFu) > 0x7F800000u) {
      world3d_quicksort(v, 0, int32_t(n) - 1, World3DBefore{});
      return;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &v[i].depth, sizeof bits);
    bits = world3d_depth_to_key(bits);
    std::memcpy(&v[i].depth, &bits, sizeof bits);
  }
  world3d_quicksort(v, 0, int32_t(n) - 1, World3DKeyBefore{});
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t key;
    std::memcpy(&key, &v[i].depth, sizeof key);
    key = world3d_key_to_depth(key);
    std::memcpy(&v[i].depth, &key, sizeof key);
  }
}

void world3d_append(Array<rhi::RenderPacket>* list, const rhi::RenderPacket* packets, uint32_t n)
{
  if (!list || !n) return;
  if (n == 1 && list->count() < list->capacity()) {
    // Most ranges hold one packet: a copy of known size is a few vector moves, not a call to memmove.
    const uint32_t at = list->add(1, nullptr, World3DPacketStep);
    std::memcpy(static_cast<void*>(list->begin() + at), packets, sizeof(rhi::RenderPacket));
    return;
  }
  list->add(n, packets, World3DPacketStep);
}

// The lines of the node's packets in that pass (at most a few packets' worth).
void world3d_prefetch_range(const Node3D* n, uint32_t pass_hash)
{
  const viz3::PassRange* r = n->find_pass_range(pass_hash);
  if (!r || r->first >= n->_packets.count()) return;
  const uint32_t count = r->count < 2 ? r->count : 2;
  const char* p = reinterpret_cast<const char*>(n->_packets.begin() + r->first);
  for (size_t at = 0; at < count * sizeof(rhi::RenderPacket); at += 64) __builtin_prefetch(p + at);
}

} // namespace

VisualWorld3D::VisualWorld3D()
    : _scenes(&mem::tmp_mem()), _retired_scenes(&mem::tmp_mem()), _collected(&mem::tmp_mem())
{
}

VisualWorld3D::~VisualWorld3D() { delete_scenes(); }

VisualWorld3D* VisualWorld3D::instance()
{
  // Never freed: nodes destroyed while statics are torn down at exit still leave their scenes.
  static VisualWorld3D* world = mem::tmp_mem().make<VisualWorld3D>();
  return world;
}

void VisualWorld3D::delete_scenes()
{
  for (viz3::Scene* s : _scenes) mem::tmp_mem().destroy(s);
  _scenes.clear();
  for (viz3::Scene* s : _retired_scenes) mem::tmp_mem().destroy(s);
  _retired_scenes.clear();
}

bool VisualWorld3D::on_initialize(const DataNode* config)
{
  const da::Attribute* mem_size = config ? config->find_attribute("particle_mem_size") : nullptr;
  for (const World3DClassRow& row : World3DClasses) row.register_class();
  ps::set_mem_size(mem_size ? world3d_mem_size(mem_size) : World3DDefaultParticleMem);
  ps::register_orientation_enum();
  ps::Manager::instance();
  ps::init();
  return true;
}

bool VisualWorld3D::on_uninitialize()
{
  const uint32_t n = uint32_t(sizeof(World3DClasses) / sizeof(World3DClasses[0]));
  for (uint32_t i = n; i-- > 0;) World3DClasses[i].unregister_class();
  // What the owners left behind is emptied with the module, but kept: a pointer still held elsewhere
  // then meets a retired scene that refuses nodes, not freed memory.
  for (viz3::Scene* s : _scenes) {
    s->retire();
    _retired_scenes.add(1, &s);
#if defined(TARNIS_SANITIZE) && !defined(TARNIS_TSAN)
    // Kept on purpose, listed only in the engine heap the leak checker does not scan.
    __lsan_ignore_object(s);
#endif
  }
  _scenes.clear();
  return true;
}

void VisualWorld3D::on_update(float elapsed_ms)
{
  const float dt = elapsed_ms * 0.001f;
  for (uint32_t i = 0; i < _scenes.count(); ++i) _scenes[i]->update(dt);
  ps::Manager::instance()->update(dt);
}

void VisualWorld3D::load_common_materials()
{
  Log::trace(World3DChannel, "loading common materials\n");
  ResourceCache& cache = ResourceCache::instance();
  if (!cache.is_package_loaded(CommonMaterialsPackage)) cache.load_package(CommonMaterialsPackage);
  rhi::update_shader_binaries(CommonMaterialsPackage);
  viz3::Material::load_from_package(CommonMaterialsPackage);
  Log::trace(World3DChannel, "common materials loaded\n");
}

viz3::Scene* VisualWorld3D::create_scene(const char* name)
{
  char numbered[16];
  if (!name || !*name) {
    format_string(numbered, sizeof numbered, "scene#%02u", _scenes.count());
    name = numbered;
  }
  // On the engine's heap, as the world object itself: a retired scene is only ever reachable from it.
  viz3::Scene* s = mem::tmp_mem().make<viz3::Scene>(name);
  if (!s) return nullptr;
  _scenes.add(1, &s);
  return s;
}

void VisualWorld3D::destroy_scene(viz3::Scene* scene)
{
  for (uint32_t i = 0; i < _scenes.count(); ++i) {
    if (_scenes[i] == scene) {
      _scenes.remove(i);
      mem::tmp_mem().destroy(scene);
      return;
    }
  }
}

viz3::Scene* VisualWorld3D::find_scene(const char* name) const
{
  const uint32_t h = FixedName(name).hash();
  for (viz3::Scene* s : _scenes)
    if (s->name().hash() == h) return s;
  return nullptr;
}

void VisualWorld3D::setup_view(cam::Camera* camera, bool reversed_depth)
{
  static const FixedName view_projection("ViewProjection");
  static const FixedName light_dir("DominantLightDir");
  static const FixedName light_color("DominantLightColor");
  static const FixedName ambient("AmbientColor");

  const Matrix4& p = reversed_depth ? camera->reversed_projection() : camera->projection();
  Matrix4 vp;
  Matrix4::mul(vp, p, camera->get_view());
  viz3::Material::set_global_prop(view_projection, vp.m);
  for (ViewHook hook : World3DViewHooks) hook(camera);
  viz3::Material::set_global_prop(light_dir, _dominant_light_dir);
  viz3::Material::set_global_prop(light_color, _dominant_light_color);
  viz3::Material::set_global_prop(ambient, _ambient_color);
}

void VisualWorld3D::render(const FixedName& pass, cam::Camera* camera, Array<rhi::RenderPacket>* opaque_list,
                           Array<rhi::RenderPacket>* transparent_list, uint32_t deferred_pass_hash)
{
  _collected.clear();
  const Matrix4& view = camera->get_view();
  const Frustum& frustum = camera->frustum();
  for (uint32_t i = 0; i < _scenes.count(); ++i) _scenes[i]->collect(view, frustum, 0, &_collected);
  world3d_sort(_collected.begin(), _collected.count());

  if (opaque_list) opaque_list->clear();
  if (transparent_list) transparent_list->clear();
  const uint32_t pass_hash = pass.hash();
  const uint32_t collected = _collected.count();
  for (uint32_t k = 0; k < collected; ++k) {
    // Nodes, their ranges and their packets are apart in memory and visited in sorted order: each is
    // asked for a few steps before it is read (the node, then its ranges, then the range's packets).
    if (k + 12 < collected) __builtin_prefetch(&_collected[k + 12].node->_pass_ranges);
    if (k + 8 < collected) __builtin_prefetch(_collected[k + 8].node->_pass_ranges.begin());
    if (k + 4 < collected) world3d_prefetch_range(_collected[k + 4].node, pass_hash);
    const viz3::CollectedNode& c = _collected[k];
    Node3D* n = c.node;
    if (const viz3::PassRange* r = n->find_pass_range(pass_hash)) {
      const rhi::RenderPacket* packets = n->_packets.begin();
      const viz3::PassRange* deferred = deferred_pass_hash ? n->find_pass_range(deferred_pass_hash) : nullptr;
      if (!deferred || deferred->opaque_count < r->opaque_count)
        world3d_append(opaque_list, packets + r->first, r->opaque_count);
      world3d_append(transparent_list, packets + r->transparent_first(), r->transparent_count());
    }
    n->prepare_render();
    n->add_dynamic_packets(pass, opaque_list, transparent_list);
  }
}
