#pragma once
// Emitters: when a particle system creates particles and how each starts (place, direction and speed,
// life, size, colour, rotation, image frame). The common members are described once by ps__Emitter; the
// four emitter types extend it with their own. Each runtime emitter keeps its full description _desc
// and a working copy _params of the common members, from which emission works.
#include <cstdint>

#include "Core/core_Vector.h"
#include "Core/da_Serializable.h"
#include "Effect/ps_ParticleMemory.h"

class DataNode;
class DataTree;
class Node3D;

struct ps__Emitter : da::Described<ps__Emitter> {
  struct LifeTime {
    float min = 2.0f;
    float max = 2.0f;
    DA_DESCRIBED(LifeTime);
  };
  struct Size {
    float x = 1.0f;
    float y = 1.0f;
    DA_DESCRIBED(Size);
  };
  struct Acceleration {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    DA_DESCRIBED(Acceleration);
  };

  float rate = 100.0f; // emission steps per second
  float burst_count = 1.0f;
  bool single_shot = false;
  bool random_image_frame = false;
  bool random_rotation = false;
  float particle_size_deviation = 0.0f;
  uint32_t initial_particle_color = 0xFFFFFFFFu;
  LifeTime particle_life_time;
  Size particle_size;
  Acceleration initial_particle_acceleration;

  DA_DESCRIBED(ps__Emitter);
};

struct ps__Emitter_Point : ps__Emitter {
  struct Offset {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    DA_DESCRIBED(Offset);
  };
  Offset initial_particle_offset;
  DA_DESCRIBED(ps__Emitter_Point);
};

struct ps__Emitter_Omni : ps__Emitter {
  float particle_min_velocity = 0.0f;
  float particle_max_velocity = 10.0f;
  float particle_offset = 0.0f;
  DA_DESCRIBED(ps__Emitter_Omni);
};

struct ps__Emitter_Cone : ps__Emitter {
  struct Direction {
    float x = 0.0f, y = 0.0f, z = 1.0f;
    DA_DESCRIBED(Direction);
  };
  struct Cone {
    float angle = 30.0f; // degrees
    Direction direction; // described only: the cone's axis is the node's Z axis
    DA_DESCRIBED(Cone);
  };
  float particle_min_velocity = 0.0f;
  float particle_max_velocity = 10.0f;
  float particle_offset = 0.0f;
  Cone cone;
  DA_DESCRIBED(ps__Emitter_Cone);
};

struct ps__Emitter_Area : ps__Emitter {
  struct Area {
    float width = 1.0f;
    float height = 1.0f;
    DA_DESCRIBED(Area);
  };
  struct InitialVelocity {
    float min_value = 0.0f;
    float max_value = 0.0f;
    float angle = 30.0f; // degrees
    DA_DESCRIBED(InitialVelocity);
  };
  Area area;
  InitialVelocity initial_velocity;
  DA_DESCRIBED(ps__Emitter_Area);
};

namespace ps {

// The emitter's random stream: three words (a, b, c).
struct RandomStream {
  uint32_t a, b, c;

  // Returns b and moves on to (b, c, g(a + b + c)), g shifting left by one with bits 28-30 carried
  // into bit 0.
  uint32_t next()
  {
    const uint32_t r = b;
    const uint32_t x = a + b + c;
    a = b;
    b = c;
    c = (x << 1) | ((x & 0x70000000u) ? 1u : 0u);
    return r;
  }
  // One of 0, 0.0001, ..., 0.9999.
  float uniform() { return float(next() % 10000u) / 10000.0f; }
  float signed_uniform() { return 2.0f * uniform() - 1.0f; }
  uint32_t& operator[](int i) { return i == 0 ? a : i == 1 ? b : c; }
  uint32_t operator[](int i) const { return i == 0 ? a : i == 1 ? b : c; }
};

// The common state of the four runtime emitters.
class EmitterBase {
public:
  enum : uint8_t {
    FlagFirstEmission = 1u << 0,
    FlagHostSpace = 1u << 1,
  };
  static constexpr uint32_t StartWords[3] = {0xABCDABCDu, 0xDEADBEAFu, 0xBEBEBEBEu};

  explicit EmitterBase(Node3D* node);
  virtual ~EmitterBase() = default;
  EmitterBase(const EmitterBase&) = delete;
  EmitterBase& operator=(const EmitterBase&) = delete;

  uint32_t next_random() { return _rand.next(); }
  float uniform() { return _rand.uniform(); }
  float signed_uniform() { return _rand.signed_uniform(); }
  // Seeds from the core's running time in milliseconds.
  void reseed();
  void reseed(uint32_t time_ms);

  // The node's world position becomes the last position, the stream is reseeded and the cone and area
  // frames refreshed. Neither the accumulator nor the flags change.
  void reset_emitter();
  // _life_ratio, _inv_rate and _color from _params, then the type's cached values.
  void derive();
  void derive_common();
  // The type's cached values from _desc and the node's world transform.
  void refresh_type_cache() { refresh_cache(); }
  // The common members of _desc into _params, then derive().
  void sync_params();
  // One emission step of dt seconds.
  void emit(float dt, Container& memory);
  // Up to n particles from the current origin.
  virtual void spawn_particles(Container& memory, uint32_t n) = 0;

  // One member of _desc by dotted path; _params follows in every case. False when the path names no
  // member of that kind.
  bool set_bool_param(const char* path, bool value);
  bool set_float_param(const char* path, float value);
  bool set_color_param(const char* path, float r, float g, float b, float a);

  // The full description.
  virtual ps__Emitter& desc() = 0;
  virtual void reset_desc() = 0;
  bool host_space() const { return (_flags & FlagHostSpace) != 0; }
  void set_host_space(bool on) { _flags = uint8_t(on ? _flags | FlagHostSpace : _flags & ~FlagHostSpace); }
  void set_first_emission() { _flags = uint8_t(_flags | FlagFirstEmission); }

  Node3D* _node;
  Vector3 _last_pos;
  Rgba _color{1.0f, 1.0f, 1.0f, 1.0f};
  float _inv_rate = 0.1f;
  float _accum = 0.1f;
  RandomStream _rand{StartWords[0], StartWords[1], StartWords[2]};
  Vector3 _origin;
  uint8_t _flags = FlagFirstEmission;
  uint32_t _link = 0;
  float _life_ratio = 0.0f;
  da::Serializable* _desc_iface = nullptr;
  ps__Emitter _params;

protected:
  // The type's cached values.
  virtual void refresh_cache() {}
  Vector3 node_world_pos();
};

// The emitters whose particles leave along the node's Z axis keep its frame.
struct EmitterFrame {
  Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  float tan = 0.0f;
  float speed_min = 0.0f;
  float speed_range = 0.0f;
};

template <class Desc>
class TypedEmitter : public EmitterBase {
public:
  using DescType = Desc;
  explicit TypedEmitter(Node3D* node) : EmitterBase(node)
  {
    _desc_iface = da::find_or_create(&_desc);
  }
  ps__Emitter& desc() override { return _desc; }
  void reset_desc() override { Desc::da_desc().reset(&_desc); }

  // From an emitter node of a description: _desc from its defaults and the node; _params and the values
  // derived from it only when there is a node.
  void read_node(const DataNode* node)
  {
    reset_desc();
    if (node) {
      ps__Emitter::da_desc().reset(&_params);
      ps__Emitter::da_desc().load(node, &_params);
      derive_common();
      Desc::da_desc().load(node, &_desc);
    }
    refresh_type_cache();
  }
  // _desc (common members, then the type's own), then _params once more.
  void store_node(uint32_t node, DataTree* tree) const
  {
    Desc::da_desc().store(&_desc, node, tree);
    ps__Emitter::da_desc().store(&_params, node, tree);
  }
  void dump() const { Desc::da_desc().dump(&_desc, 0); }

  Desc _desc;
};

class PointEmitter final : public TypedEmitter<ps__Emitter_Point> {
public:
  static constexpr const char* NodeName = "point_emitter";
  explicit PointEmitter(Node3D* node) : TypedEmitter(node) { derive(); }
  void spawn_particles(Container& memory, uint32_t n) override;
};

class OmniEmitter final : public TypedEmitter<ps__Emitter_Omni> {
public:
  static constexpr const char* NodeName = "omni_emitter";
  explicit OmniEmitter(Node3D* node) : TypedEmitter(node) { derive(); }
  void spawn_particles(Container& memory, uint32_t n) override;
  float _speed_range = 10.0f;

protected:
  void refresh_cache() override;
};

class ConeEmitter final : public TypedEmitter<ps__Emitter_Cone> {
public:
  static constexpr const char* NodeName = "cone_emitter";
  explicit ConeEmitter(Node3D* node) : TypedEmitter(node) { derive(); }
  void spawn_particles(Container& memory, uint32_t n) override;
  // Axes from the node's world transform, the tangent and the speeds from _desc.
  void refresh_frame();
  EmitterFrame _frame;

protected:
  void refresh_cache() override { refresh_frame(); }
};

class AreaEmitter final : public TypedEmitter<ps__Emitter_Area> {
public:
  static constexpr const char* NodeName = "area_emitter";
  explicit AreaEmitter(Node3D* node) : TypedEmitter(node) { derive(); }
  void spawn_particles(Container& memory, uint32_t n) override;
  void refresh_frame();
  EmitterFrame _frame;
  Vector3 _width_axis{1, 0, 0}, _height_axis{0, 1, 0};
  float _width_start = -0.5f, _width = 1.0f, _height_start = -0.5f, _height = 1.0f;

protected:
  void refresh_cache() override { refresh_frame(); }
};

} // namespace ps
