/*
 * Describes the emitter settings to the serialisation layer and creates particles from them. A
 * setter changes _desc, then sync_params() copies the common members to _params and derive()
 * recomputes the cached values. emit() turns elapsed time into emission steps and calls the type's
 * spawn_particles(), moving _origin between steps. Spawning works on a local copy of the settings
 * and the random stream, and the stream has to be written back to _rand at the end. The order of
 * the random draws is part of the result: changing it changes what a given seed produces.
 */
#include "Effect/ps_Emitter.h"

#include <cmath>

#include "Core/core_Core.h"
#include "Core/core_Math.h"
#include "visual3d/v3_Node3D.h"

namespace {

// Degrees to radians, with the engine's own constant.
constexpr float EmitterDeg2Rad = 0.017453289f;
// Slightly less than two pi, as spawn rotations always were.
constexpr float EmitterFullTurn = 6.283184f;
// Serves three tests: the shortest vector that has a direction, the smallest life ratio that takes
// a random draw, and the time debt from which an emission step is due.
constexpr float EmitterTiny = 1e-6f;

// Too short to have a direction: used as it is.
inline Vector3 emitter_normalized(const Vector3& v, bool* ok)
{
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  *ok = len > EmitterTiny;
  return *ok ? v * (1.0f / len) : v;
}

// Whole particles per burst; the fraction is dropped, so 2.7 gives 2 and 0.5 gives 0.
inline uint32_t emitter_count(float burst)
{
  // Below 0 (or NaN) emits nothing; what no u32 holds is cut to its range.
  if (!(burst >= 1.0f)) return 0;
  // As a float the limit is 4294967296, so what reaches the cast fits. Casting a larger value
  // would be undefined behaviour.
  return burst >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(burst);
}

// The advance that strings the particles of one cone or area call out along their direction.
inline void emitter_advance(ps::Particle& p, float t)
{
  // The position goes first because it needs the velocity from the start of the interval. With
  // velocity 10, acceleration 2 and t 0.5 it moves 5.25, and the velocity becomes 11.
  p._pos += p._vel * t + p._acc * (0.5f * t * t);
  p._vel += p._acc * t;
  p._age += p._age_rate * t;
}

// Once per cone or area call: the spawn point on the disc h along Z, its direction and the advance step.
struct EmitterAim {
  Vector3 point, dir;
  // Time between neighbouring particles of one call. A particle width of 1 gives 0.02, so particle
  // 5 starts 0.1 further along in time.
  float tau;
};

EmitterAim emitter_aim(ps::RandomStream& r, const Vector3& origin, const ps::EmitterFrame& f, float h, float size_x)
{
  // Separate statements fix the order of the draws, which a single expression would leave to the
  // compiler.
  const float s1 = r.signed_uniform();
  const float s2 = r.signed_uniform();
  const float u3 = r.uniform();
  bool ok = false;
  const Vector3 d = emitter_normalized(f.x * s1 + f.y * s2, &ok);
  // Distance from the axis, from 0 to just under tan * h. At 45 degrees and h 2 the point lies
  // less than 2 units off the axis when the frame has unit axes.
  const float k = u3 * f.tan * h;
  EmitterAim a;
  a.point = origin + d * k + f.z * h;
  a.dir = emitter_normalized(a.point - origin, &ok);
  // A direction that could not be normalised has no length to step along.
  a.tau = ok ? 0.02f * size_x : 0.0f;
  return a;
}

void emitter_refresh_axes(Node3D* node, ps::EmitterFrame* f, float angle_deg, float speed_min, float speed_max)
{
  // Without a node the axes keep their former values, at first the unit axes. The columns are not
  // normalised, so scale in the matrix also stretches the offset along Z and the area rectangle.
  if (node) {
    const Matrix4& m = node->get_world_xform();
    f->x = m.column(0);
    f->y = m.column(1);
    f->z = m.column(2);
  }
  f->tan = std::tan(angle_deg * EmitterDeg2Rad);
  f->speed_min = speed_min;
  f->speed_range = speed_max - speed_min;
}


// What every particle of one spawn call starts from, read once: the particle records may alias
// anything (they hold a byte), so values read through the emitter would be read again per particle.
struct EmitterSpawn {
  explicit EmitterSpawn(const ps::EmitterBase& e)
      : rand(e._rand), life_ratio(e._life_ratio), deviation(e._params.particle_size_deviation),
        size{e._params.particle_size.x, e._params.particle_size.y},
        acc{e._params.initial_particle_acceleration.x, e._params.initial_particle_acceleration.y,
            e._params.initial_particle_acceleration.z},
        color(e._color), random_rotation(e._params.random_rotation), random_frame(e._params.random_image_frame)
  {
  }

  // Life and spin draws, then the record, or null when the memory is full.
  [[gnu::always_inline]] inline ps::Particle* begin(ps::Container& memory)
  {
    float m = 1.0f;
    // A minimum life of 2 and a maximum of 4 give ratio 1, so a draw of 0.5 makes the particle age
    // at 1.5. Without a ratio no number is drawn, which shifts the later draws.
    if (life_ratio > EmitterTiny) m = 1.0f + life_ratio * rand.uniform();
    const float spin = (rand.next() & 1u) ? 1.0f : -1.0f;
    // Tested after the draws, so a full memory still uses up random numbers.
    if (memory.full()) return nullptr;
    // Only the ageing, spin and alive fields are set here. The caller has to add position and
    // velocity and call draw_size() and finish().
    ps::Particle& p = memory.add();
    p._age_rate = m;
    p._spin = spin;
    p._alive = 1;
    p._age = 0.0f;
    return &p;
  }
  // The size and its deviation draw.
  [[gnu::always_inline]] inline void draw_size(ps::Particle& p)
  {
    p._size = size;
    if (deviation > 0.0f) {
      // One draw scales both sides, so the proportions stay and the size never shrinks. With
      // deviation 0.5 and a draw of 0.4 a 2 by 1 particle becomes 2.4 by 1.2.
      const float f = 1.0f + deviation * rand.uniform();
      p._size.x *= f;
      p._size.y *= f;
    }
  }
  // Acceleration, scale, rotation and frame draws, colour.
  [[gnu::always_inline]] inline void finish(ps::Particle& p)
  {
    // Has to be set before emitter_advance(), which reads the acceleration.
    p._acc = acc;
    p._scale = Vector2{1.0f, 1.0f};
    p._rotation = random_rotation ? rand.uniform() * EmitterFullTurn : 0.0f;
    // The low four bits pick a whole frame number from 0 to 15.
    p._frame = random_frame ? float(rand.next() & 15u) : 0.0f;
    p._color = color;
  }

  // A copy of the emitter's stream. Each spawn_particles() stores it back; otherwise the next call
  // would repeat the same draws.
  ps::RandomStream rand;
  float life_ratio, deviation;
  Vector2 size;
  Vector3 acc;
  ps::Rgba color;
  bool random_rotation, random_frame;
};

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// The defaults given in these descriptions match the member initialisers in the header. Change
// both together, or a freshly built emitter and one reset from its description will differ.
void ps__Emitter::LifeTime::da_describe(da::TypeDesc& d)
{
  d.add_float("min", DA_OFFSET(LifeTime, min), da::float_default(2.0f));
  d.add_float("max", DA_OFFSET(LifeTime, max), da::float_default(2.0f));
}

void ps__Emitter::Size::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(Size, x), da::float_default(1.0f));
  d.add_float("y", DA_OFFSET(Size, y), da::float_default(1.0f));
}

void ps__Emitter::Acceleration::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(Acceleration, x), 0);
  d.add_float("y", DA_OFFSET(Acceleration, y), 0);
  d.add_float("z", DA_OFFSET(Acceleration, z), 0);
}

void ps__Emitter::da_describe(da::TypeDesc& d)
{
  using E = ps__Emitter;
  d.add_float("rate", DA_OFFSET(E, rate), da::float_default(100.0f), "", "emission rate, particles per second");
  d.add_float("burst_count", DA_OFFSET(E, burst_count), da::float_default(1.0f), "", "burst count");
  d.add_bool("single_shot", DA_OFFSET(E, single_shot), 0, "",
             "if TRUE, 'burst_count' amount of particles will be spawn once");
  d.add_bool("random_image_frame", DA_OFFSET(E, random_image_frame), 0, "",
             "if TRUE, each particle image will have random image at spawn");
  d.add_bool("random_rotation", DA_OFFSET(E, random_rotation), 0, "", "if TRUE, each particle randomly rotated at spawn");
  d.add_float("particle_size_deviation", DA_OFFSET(E, particle_size_deviation), 0, "",
              "each spawn particle will be scaled to rnd(1+deviation)");
  d.add_color("initial_particle_color", DA_OFFSET(E, initial_particle_color), 0xFFFFFFFFu);
  d.add_struct<LifeTime>(nullptr, DA_OFFSET(E, particle_life_time));
  d.add_struct<Size>(nullptr, DA_OFFSET(E, particle_size));
  d.add_struct<Acceleration>(nullptr, DA_OFFSET(E, initial_particle_acceleration), "vector3f");
}

void ps__Emitter_Point::Offset::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(Offset, x), 0);
  d.add_float("y", DA_OFFSET(Offset, y), 0);
  d.add_float("z", DA_OFFSET(Offset, z), 0);
}

void ps__Emitter_Point::da_describe(da::TypeDesc& d)
{
  // The common members are described in ps__Emitter alone; this link makes them part of the
  // derived description.
  d.set_base(&ps__Emitter::da_desc);
  d.add_struct<Offset>(nullptr, DA_OFFSET(ps__Emitter_Point, initial_particle_offset), "vector3f");
}

void ps__Emitter_Omni::da_describe(da::TypeDesc& d)
{
  using E = ps__Emitter_Omni;
  d.set_base(&ps__Emitter::da_desc);
  d.add_float("particle_min_velocity", DA_OFFSET(E, particle_min_velocity), 0, "", "meters per second");
  d.add_float("particle_max_velocity", DA_OFFSET(E, particle_max_velocity), da::float_default(10.0f), "",
              "meters per second");
  d.add_float("particle_offset", DA_OFFSET(E, particle_offset), 0, "", "from emitter position, meters");
}

void ps__Emitter_Cone::Direction::da_describe(da::TypeDesc& d)
{
  d.add_float("x", DA_OFFSET(Direction, x), 0);
  d.add_float("y", DA_OFFSET(Direction, y), 0);
  d.add_float("z", DA_OFFSET(Direction, z), da::float_default(1.0f));
}

void ps__Emitter_Cone::Cone::da_describe(da::TypeDesc& d)
{
  d.add_float("angle", DA_OFFSET(Cone, angle), da::float_default(30.0f), "", "in degrees");
  d.add_struct<Direction>(nullptr, DA_OFFSET(Cone, direction), "vector3f");
}

void ps__Emitter_Cone::da_describe(da::TypeDesc& d)
{
  using E = ps__Emitter_Cone;
  d.set_base(&ps__Emitter::da_desc);
  d.add_float("particle_min_velocity", DA_OFFSET(E, particle_min_velocity), 0);
  d.add_float("particle_max_velocity", DA_OFFSET(E, particle_max_velocity), da::float_default(10.0f));
  d.add_float("particle_offset", DA_OFFSET(E, particle_offset), 0, "", "from emitter position, meters");
  d.add_struct<Cone>(nullptr, DA_OFFSET(E, cone));
}

void ps__Emitter_Area::Area::da_describe(da::TypeDesc& d)
{
  d.add_float("width", DA_OFFSET(Area, width), da::float_default(1.0f), "", "meters");
  d.add_float("height", DA_OFFSET(Area, height), da::float_default(1.0f), "", "meters");
}

void ps__Emitter_Area::InitialVelocity::da_describe(da::TypeDesc& d)
{
  // With both speeds at 0 and no acceleration, an area emitter left at its defaults makes
  // particles that stay where they appear.
  d.add_float("min_value", DA_OFFSET(InitialVelocity, min_value), 0, "", "meters per second");
  d.add_float("max_value", DA_OFFSET(InitialVelocity, max_value), 0, "", "meters per second");
  d.add_float("angle", DA_OFFSET(InitialVelocity, angle), da::float_default(30.0f), "", "degrees");
}

void ps__Emitter_Area::da_describe(da::TypeDesc& d)
{
  d.set_base(&ps__Emitter::da_desc);
  d.add_struct<Area>(nullptr, DA_OFFSET(ps__Emitter_Area, area));
  d.add_struct<InitialVelocity>(nullptr, DA_OFFSET(ps__Emitter_Area, initial_velocity));
}

#pragma GCC diagnostic pop

// A function-local static is built on the first call, so descriptions can refer to one another
// whatever the order of static initialisation.
#define PS_EMITTER_DESC(T, type_name, class_name)                      \
  const da::TypeDesc& T::da_desc()                                     \
  {                                                                    \
    static da::TypeDescT<T> desc(type_name, class_name);               \
    return desc;                                                       \
  }

PS_EMITTER_DESC(ps__Emitter, "ps__Emitter", "ps__Emitter")
PS_EMITTER_DESC(ps__Emitter::LifeTime, "particle_life_time", "particle_life_time")
PS_EMITTER_DESC(ps__Emitter::Size, "particle_size", "particle_size")
PS_EMITTER_DESC(ps__Emitter::Acceleration, "initial_particle_acceleration", "initial_particle_acceleration")
PS_EMITTER_DESC(ps__Emitter_Point, "ps__Emitter_Point", "Visualization.Effect.Emitter_Point")
PS_EMITTER_DESC(ps__Emitter_Point::Offset, "initial_particle_offset", "initial_particle_offset")
PS_EMITTER_DESC(ps__Emitter_Omni, "ps__Emitter_Omni", "Visualization.Effect.Emitter_Omni")
PS_EMITTER_DESC(ps__Emitter_Cone, "ps__Emitter_Cone", "Visualization.Effect.Emitter_Cone")
PS_EMITTER_DESC(ps__Emitter_Cone::Cone, "cone", "cone")
PS_EMITTER_DESC(ps__Emitter_Cone::Direction, "direction", "direction")
PS_EMITTER_DESC(ps__Emitter_Area, "ps__Emitter_Area", "Visualization.Effect.Emitter_Area")
PS_EMITTER_DESC(ps__Emitter_Area::Area, "area", "area")
PS_EMITTER_DESC(ps__Emitter_Area::InitialVelocity, "initial_velocity", "initial_velocity")

#undef PS_EMITTER_DESC

namespace {

// Initialising this constant builds every emitter description at program start rather than at its
// first use.
[[maybe_unused]] const bool ps_emitter_types_registered = [] {
  ps__Emitter::da_desc();
  ps__Emitter::LifeTime::da_desc();
  ps__Emitter::Size::da_desc();
  ps__Emitter::Acceleration::da_desc();
  ps__Emitter_Point::da_desc();
  ps__Emitter_Point::Offset::da_desc();
  ps__Emitter_Omni::da_desc();
  ps__Emitter_Cone::da_desc();
  ps__Emitter_Cone::Cone::da_desc();
  ps__Emitter_Cone::Direction::da_desc();
  ps__Emitter_Area::da_desc();
  ps__Emitter_Area::Area::da_desc();
  ps__Emitter_Area::InitialVelocity::da_desc();
  return true;
}();

} // namespace

namespace ps {

// The type's cached values are not refreshed here, since a virtual call from a base constructor
// does not reach the derived override. The concrete constructors call derive() for that.
EmitterBase::EmitterBase(Node3D* node) : _node(node) { _last_pos = node_world_pos(); }

Vector3 EmitterBase::node_world_pos() { return _node ? _node->get_world_pos() : Vector3{}; }

void EmitterBase::reseed() { reseed(Core::instance().total_elapsed_ms()); }

// The two different masks keep the words from all being 0, a state in which the stream would
// return 0 forever. Equal times give equal streams.
void EmitterBase::reseed(uint32_t t) { _rand = RandomStream{t, t ^ 0x5A5A5A5Au, t ^ 0xAA55AA55u}; }

void EmitterBase::reset_emitter()
{
  // Otherwise the next steps could be strung out from the place the node had before the reset.
  _last_pos = node_world_pos();
  reseed();
  refresh_cache();
}

void EmitterBase::derive()
{
  derive_common();
  refresh_cache();
}

void EmitterBase::derive_common()
{
  const float lo = _params.particle_life_time.min;
  // Minimum 2 and maximum 5 give 1.5. A maximum below the minimum gives a negative ratio, which
  // the spawn code treats as no variation.
  const float ratio = _params.particle_life_time.max / lo - 1.0f;
  // No minimum life (or none that divides) ages at speed 1 instead of infinitely fast or NaN.
  _life_ratio = lo > 0.0f && std::isfinite(ratio) ? ratio : 0.0f;
  // Seconds per emission step. Rate 0 makes it infinite: emit() then makes one burst, the
  // accumulator becomes infinite, and nothing follows until the first-emission flag clears it.
  _inv_rate = 1.0f / _params.rate;
  // Red is the lowest byte and alpha the highest: 0x80FF0000 is blue with alpha 128/255, about
  // 0.5.
  const uint32_t c = _params.initial_particle_color;
  _color = Rgba{float(c & 0xFF) / 255.0f, float(c >> 8 & 0xFF) / 255.0f, float(c >> 16 & 0xFF) / 255.0f,
                float(c >> 24) / 255.0f};
}

void EmitterBase::sync_params()
{
  // Assigning through the base type copies the common members only; the type's own stay in _desc,
  // where the spawn code reads them.
  static_cast<ps__Emitter&>(_params) = static_cast<const ps__Emitter&>(desc());
  derive();
}

bool EmitterBase::set_bool_param(const char* path, bool value)
{
  const bool ok = _desc_iface && _desc_iface->set_bool(path, value);
  sync_params();
  return ok;
}

bool EmitterBase::set_float_param(const char* path, float value)
{
  const bool ok = _desc_iface && _desc_iface->set_float(path, value);
  sync_params();
  return ok;
}

bool EmitterBase::set_color_param(const char* path, float r, float g, float b, float a)
{
  // Outside 0..1 a channel is held at its end; NaN counts as 0.
  const auto byte = [](float v) -> uint32_t {
    // The fraction is cut, not rounded: 0.5 gives 127.5 and so 127.
    const float s = v * 255.0f;
    if (!(s > 0.0f)) return 0;
    return s >= 255.0f ? 255u : uint32_t(s);
  };
  // The byte order has to match derive_common(), which unpacks it. Channels 1, 0.5, 0, 1 pack to
  // 0xFF007FFF.
  const uint32_t packed = byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
  const bool ok = _desc_iface && _desc_iface->set_color(path, packed);
  sync_params();
  return ok;
}

void EmitterBase::emit(float dt, Container& memory)
{
  // Movement and time debt from before the activation are dropped, so the first burst starts at
  // the node's present place.
  if (_flags & FlagFirstEmission) {
    _last_pos = node_world_pos();
    _flags = uint8_t(_flags & ~FlagFirstEmission);
    _accum = 0.0f;
  } else if (_params.single_shot) {
    return; // a single shot fires once per activation
  }
  // The accumulator is the time left until the next step; below 0, steps are due. At rate 100 a dt
  // of 0.035 from 0 gives 3.5 steps, so k is 4, and four additions of 0.01 leave 0.005.
  _accum -= dt;
  _origin = host_space() ? Vector3{} : _last_pos;
  const uint32_t n = emitter_count(_params.burst_count);
  if (_params.single_shot) {
    // Every particle of a single shot draws its own direction.
    for (uint32_t i = 0; i < n; ++i) spawn_particles(memory, 1);
  } else if (_accum < -EmitterTiny && _params.rate >= 0.0f) {
    // A rate below 0 would never bring the accumulator back, so it emits nothing.
    const double steps = std::fabs(double(_accum) / double(_inv_rate));
    // Keeps the cast below in range. NaN and infinity fail the test as well, and then nothing is
    // emitted.
    if (steps < 2147483647.0) {
      const uint32_t k = uint32_t(steps) + 1;
      Vector3 step;
      // Spreads the bursts over the node's path since the last call. For a move of 4 units and k 4
      // they start 0, 1, 2 and 3 units along, and the next call goes on from 4.
      if (!host_space()) step = (node_world_pos() - _last_pos) * (1.0f / float(k));
      // At most the k steps that are due: an interval below the accumulator's precision would
      // otherwise never bring it back.
      for (uint32_t i = 0; i < k && _accum < -EmitterTiny; ++i) {
        spawn_particles(memory, n);
        _accum += _inv_rate;
        _origin += step;
      }
    }
  }
  // Updated even when no step was due, so the next path starts here.
  _last_pos = node_world_pos();
}

void PointEmitter::spawn_particles(Container& memory, uint32_t n)
{
  EmitterSpawn sp(*this);
  const Vector3 offset{_desc.initial_particle_offset.x, _desc.initial_particle_offset.y,
                       _desc.initial_particle_offset.z};
  // Restarts at the origin in each call. The offset is added before use, so an offset of 1 along X
  // puts three particles at 1, 2 and 3, none at the origin itself.
  Vector3 pos = _origin;
  for (uint32_t i = 0; i < n; ++i) {
    Particle* p = sp.begin(memory);
    if (!p) break;
    sp.draw_size(*p);
    pos += offset; // a burst runs on from particle to particle
    p->_pos = pos;
    p->_vel = Vector3{};
    sp.finish(*p);
  }
  // Reached after an early break too, so draws already taken are not repeated.
  _rand = sp.rand;
}

// Spawning computes minimum plus draw times range: with speeds 2 to 10 the range is 8, and a draw
// of 0.25 gives 4.
void OmniEmitter::refresh_cache() { _speed_range = _desc.particle_max_velocity - _desc.particle_min_velocity; }

void OmniEmitter::spawn_particles(Container& memory, uint32_t n)
{
  EmitterSpawn sp(*this);
  const Vector3 origin = _origin;
  const float speed_min = _desc.particle_min_velocity, speed_range = _speed_range, offset = _desc.particle_offset;
  for (uint32_t i = 0; i < n; ++i) {
    Particle* p = sp.begin(memory);
    if (!p) break;
    const float sx = sp.rand.signed_uniform();
    const float sy = sp.rand.signed_uniform();
    const float sz = sp.rand.signed_uniform();
    bool ok = false;
    // If all three numbers are 0, d is zero and the particle starts at the origin without speed.
    const Vector3 d = emitter_normalized(Vector3{sx, sy, sz}, &ok);
    const float speed = speed_min + sp.rand.uniform() * speed_range;
    sp.draw_size(*p);
    p->_pos = origin + d * offset;
    p->_vel = d * speed;
    sp.finish(*p);
  }
  _rand = sp.rand;
}

// The frame is a snapshot. emit() does not renew it, so after the node turns the cache has to be
// refreshed before new particles follow.
void ConeEmitter::refresh_frame()
{
  emitter_refresh_axes(_node, &_frame, _desc.cone.angle, _desc.particle_min_velocity, _desc.particle_max_velocity);
}

void ConeEmitter::spawn_particles(Container& memory, uint32_t n)
{
  EmitterSpawn sp(*this);
  // Uses the described height, before any deviation: offset 1 and height 0.5 start the particles
  // 1.5 along the Z axis.
  const float h = _desc.particle_offset + sp.size.y;
  // Drawn once before the loop, so the particles of this call share one start point and direction
  // and differ in speed and in how far they are advanced.
  const EmitterAim aim = emitter_aim(sp.rand, _origin, _frame, h, sp.size.x);
  const float speed_min = _frame.speed_min, speed_range = _frame.speed_range;
  for (uint32_t i = 0; i < n; ++i) {
    Particle* p = sp.begin(memory);
    if (!p) break;
    const float speed = speed_min + sp.rand.uniform() * speed_range;
    sp.draw_size(*p);
    p->_pos = aim.point;
    p->_vel = aim.dir * speed;
    sp.finish(*p);
    // Particle 0 stays at the start point; particle 3 of width 1 is moved on by 0.06. finish()
    // must come first, as it sets the acceleration used here.
    if (i) emitter_advance(*p, float(i) * aim.tau);
  }
  _rand = sp.rand;
}

void AreaEmitter::refresh_frame()
{
  const ps__Emitter_Area::InitialVelocity& v = _desc.initial_velocity;
  emitter_refresh_axes(_node, &_frame, v.angle, v.min_value, v.max_value);
  _width_axis = _frame.x;
  _height_axis = _frame.y;
  _width = _desc.area.width;
  _height = _desc.area.height;
  // Centres the rectangle on the spawn point: width 4 starts at -2, so a draw of 0.75 lands at 1.
  _width_start = -_width / 2.0f;
  _height_start = -_height / 2.0f;
}

void AreaEmitter::spawn_particles(Container& memory, uint32_t n)
{
  EmitterSpawn sp(*this);
  // Unlike the cone there is no offset setting; the distance along Z is just the particle height.
  const EmitterAim aim = emitter_aim(sp.rand, _origin, _frame, sp.size.y, sp.size.x);
  const float speed_min = _frame.speed_min, speed_range = _frame.speed_range;
  const Vector3 wa = _width_axis, ha = _height_axis;
  const float w = _width, w0 = _width_start, h = _height, h0 = _height_start;
  for (uint32_t i = 0; i < n; ++i) {
    Particle* p = sp.begin(memory);
    if (!p) break;
    const float speed = speed_min + sp.rand.uniform() * speed_range;
    sp.draw_size(*p);
    const float a = sp.rand.uniform() * w + w0;
    const float b = sp.rand.uniform() * h + h0;
    // The rectangle lies in the plane of the node's X and Y axes. Only the place varies within it;
    // the direction is shared, so the particles leave in parallel.
    p->_pos = aim.point + wa * a + ha * b;
    p->_vel = aim.dir * speed;
    sp.finish(*p);
    if (i) emitter_advance(*p, float(i) * aim.tau);
  }
  _rand = sp.rand;
}

} // namespace ps
