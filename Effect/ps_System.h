#pragma once
// The scene node every particle effect is: drawn by the visual world like any visual object and
// advanced once a frame as an updatable. The node owns what the kinds share: bounds, life time and the
// dying phase, the material and its packets, the cached texture set, and turning live particles into
// quads in the frame's dynamic vertices. The kind (ps::TypedSystem) supplies emitter, effectors,
// particle memory and the simulation step.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedName.h"
#include "Core/core_Updatable.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_SystemParam.h"
#include "render-dx11/rhi_TextureImage.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_Node3D.h"

class DataTree;
class HString;

namespace cam {
class Camera;
}

namespace ps {

// The per-frame slot of the core's updatable list; the node's own update is the scene-graph one
// (seconds), so the frame update in milliseconds reaches the system under its own name.
class FrameUpdate : public Updatable {
public:
  void update(float elapsed_ms) final { update_ms(elapsed_ms); }
  virtual void update_ms(float elapsed_ms) = 0;
};

} // namespace ps

namespace viz3 {

class ParticleSystem : public Node3D, public ps::FrameUpdate, private MaterialPreset::Watcher {
public:
  enum : uint8_t { StateActive = 1u << 0, StateDying = 1u << 1 };
  static constexpr int32_t RenderPriority = 9800;
  static constexpr uint32_t VertexSize = 24;
  static constexpr uint32_t BytesPerParticle = 6 * VertexSize;
  static constexpr uint32_t PacketGrowStep = 1024;
  // calc_hash("Albedo"): the slot particle materials give the particle image.
  static constexpr uint32_t ImageSlotHash = 0x2C3460D5u;

  struct Vertex {
    float pos[3];
    float uv[2];
    uint32_t color; // red in the lowest byte
  };
  static_assert(sizeof(Vertex) == VertexSize);

  struct GlobalTexture {
    uint32_t hash = 0;
    FixedName name;
    rhi::Handle texture = rhi::InvalidHandle;
  };

  ParticleSystem();
  ~ParticleSystem() override;
  // From the engine's allocator; a new-expression gives null when it has no memory.
  static void* operator new(size_t size) noexcept { return mem::alloc(size); }
  static void operator delete(void* block) { mem::free(block); }

  const HString& type_name() const override;
  // The node's draw: the particles of the pass as quads, one packet, into the list its preset blends in.
  void add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>* opaque,
                           Array<rhi::RenderPacket>* transparent) override;
  void get_bounding_sphere(Sphere* out) const override;
  void get_world_bounds(AABB* out) const override;

  // The kind's operations.
  virtual uint32_t particle_count() const = 0;
  virtual void read_description(const DataTree&) {}
  // Takes over the description of another system of the same kind (a system of another kind is ignored).
  virtual void apply_description(const ParticleSystem&) {}
  virtual void write_description(DataTree*) const {}
  virtual void reset_emitter() = 0;
  virtual void release_particles() = 0;
  virtual bool has_particles() const = 0;
  virtual void kill_particles() = 0;
  virtual void simulate(float dt, bool emit) = 0;
  virtual void activate() = 0;
  virtual void deactivate() = 0;
  virtual void set_link(uint32_t value) = 0;
  // The word set_link stored; the manager keeps a system with a non-zero link out of its pool.
  virtual uint32_t link() const = 0;
  virtual bool set_bool_param(const char*, bool) { return false; }
  virtual bool set_color_param(const char*, float, float, float, float) { return false; }
  virtual bool set_float_param(const char*, float) { return false; }

  // Simulates, then counts the life down; a dying system with no particle left goes back to state 0.
  void update_ms(float elapsed_ms) override;

  // r must be above 1e-6 (asserted; stored all the same); refreshes the cached sphere and box.
  void set_bound_radius(float r);
  float bound_radius() const { return _bound_radius; }
  void set_active(bool active, uint32_t life_ms);
  // The legacy "animation_enabled" / "animation_fps" of "/particle_system", then the description.
  void load(const DataTree& tree);
  // The material and its property values from the block, or the built-in "particle" by blending.
  void apply_material(const ps__SystemParam& params);
  void set_material(const FixedName& material_uid, const FixedName& preset_uid);
  void set_intensity(float i) { _intensity = i; }
  void set_dying() { _state = uint8_t(_state | StateDying); }
  void clear_dying() { _state = uint8_t(_state & ~StateDying); }

  static void set_camera(cam::Camera* camera);
  static void reset_camera();
  static cam::Camera* current_camera();
  // Replaces the texture of an entry of that name hash, else appends one.
  static void set_global_texture(uint32_t name_hash, rhi::Handle texture);
  static void set_global_texture(const FixedName& name, rhi::Handle texture);
  static const Array<GlobalTexture>& global_textures();

  uint8_t state() const { return _state; }
  bool is_active() const { return (_state & StateActive) != 0; }
  bool is_dying() const { return (_state & StateDying) != 0; }
  uint32_t life_ms() const { return _life_ms; }
  float intensity() const { return _intensity; }
  bool anim_enabled() const { return _anim_enabled; }
  float anim_fps() const { return _anim_fps; }
  bool additive() const { return _additive; }
  MaterialPreset* material() const { return _material; }
  const Array<rhi::RenderPacket>& packets() const { return _packets_by_pass; }
  rhi::Handle texture_set() const { return _texset; }
  rhi::Handle texture_set_key() const { return _texset_key; }
  // The kind's particle memory (null before the kind bound it).
  const ps::Container* particle_memory() const { return _src_memory; }

  uint32_t _class_key = 0;
  uint32_t _preset_key = 0;

protected:
  // Set by the kind: what drawing reads.
  void bind_source(ps::Container* memory, const ps__SystemParam* params, const rhi::TextureImage* image)
  {
    _src_memory = memory;
    _src_params = params;
    _src_image = image;
  }
  void release_texture_set();

  uint8_t _state = 0;
  uint32_t _life_ms = 0;
  bool _anim_enabled = false;
  float _anim_fps = 0.0f;
  float _intensity = 1.0f;
  float _bound_radius = 10.0f;
  Array<rhi::RenderPacket> _packets_by_pass;
  MaterialPreset* _material = nullptr;
  rhi::Handle _texset_key = rhi::InvalidHandle;
  rhi::Handle _texset = rhi::InvalidHandle;
  bool _additive = false;

private:
  void preset_gone(MaterialPreset* preset) override;
  void release_packets();
  // Farthest first from the current camera; equal keys in no particular order.
  void sort_particles(ps::Particle* p, uint32_t n);

  ps::Container* _src_memory = nullptr;
  const ps__SystemParam* _src_params = nullptr;
  const rhi::TextureImage* _src_image = nullptr;
  Array<uint64_t> _sort_scratch;
};

// What turning particles into quads needs of a frame: the quad's axes in world space (x along -R, y
// along -U), the camera axes for Velocity, the offset, the tint, the image's cells.
struct ParticleQuadSetup {
  Vector3 ax, ay, r, u, offset;
  float tint[4] = {1, 1, 1, 1};
  bool velocity = false, animated = false, rotated_frame = false;
  float s0 = 0, t0 = 0, s1 = 1, t1 = 1, ds = 0.25f, dt = 0.25f;
  uint32_t cols = 4, cells = 16;
};
// Six vertices per particle, in memory order.
void fill_particle_quads(ParticleSystem::Vertex* out, const ps::Particle* particles, uint32_t n,
                         const ParticleQuadSetup& setup);

} // namespace viz3

namespace ps {
using System = viz3::ParticleSystem;
}
