/*
 * Holds one animated value as an array of keys in time order and evaluates it at a moving time.
 * Keys come from append_key, a data tree or a binary chunk, and their times must strictly increase
 * because evaluation divides by the gap between neighbours. Loading ends by caching tangents or
 * slerp angles per interval; adding a key drops that cache, and evaluation then works the values
 * out itself. The playback position lives in a State held by the caller: begin must set it before
 * advance moves it forward and evaluates.
 */
#include "animation/ani_Channel.h"

#include <cmath>

#include "Core/core_Math.h"
#include "Core/core_Quaternion.h"
#include "Core/core_StringUtil.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"

namespace ani2 {

namespace {

constexpr const char* ChannelLog = "ani2.Channel";

// A small overshoot passes unchanged: 1.0005 stays as it is, while 1.2 becomes 1 and -0.5 becomes
// 0.
float clamp_tcb_param(float v)
{
  if (v <= -0.001f) return 0.0f;
  if (v >= 1.001f) return 1.0f;
  return v;
}

const char* channel_key_type_name(uint32_t type)
{
  switch (type) {
  case Channel::Key::typeTCB: return "TCB";
  case Channel::Key::typeSpline: return "Spline";
  case Channel::Key::typeStep: return "Step";
  case Channel::Key::typeLinear: return "Linear";
  case Channel::Key::typeBezier: return "Bezier";
  case Channel::Key::typeSlerp: return "Slerp";
  case Channel::Key::typeLinearBlend: return "LinearBlend";
  default: return "<unknown>";
  }
}

bool channel_number_attr(const DataNode* node, const char* name, float* out)
{
  // A missing attribute and one of another type both return false and leave the output untouched.
  da::Attribute* a = node->find_attribute(name);
  if (!a || (a->type() != da::typeNumber && a->type() != da::typeBinaryFloat)) return false;
  *out = a->get_number();
  return true;
}

const char* channel_string_attr(const DataNode* node, const char* name)
{
  da::Attribute* a = node->find_attribute(name);
  if (!a || a->type() != da::typeString) return nullptr;
  return a->get_string();
}

void channel_normalise4(float* v)
{
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  // A vector of almost no length stays as it is, which avoids a division by zero.
  if (len > 1e-6f)
    for (int i = 0; i < 4; ++i) v[i] /= len;
}

// The part of a slerp that depends on its keys alone: both normalised, the second turned to the first's
// side, and the angle between them (0 where the weights stay linear) with its sine.
void channel_slerp_keys(const float* a, const float* b, float* q1, float* q2, float* angle_out, float* sn_out)
{
  for (int i = 0; i < 4; ++i) q1[i] = a[i], q2[i] = b[i];
  channel_normalise4(q1);
  channel_normalise4(q2);
  float dot = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
  // Both signs of a quaternion are the same rotation. Turning the second key to the side of the
  // first makes the blend take the shorter arc.
  if (dot < 0.0f) {
    for (int i = 0; i < 4; ++i) q2[i] = -q2[i];
    dot = -dot;
  }
  *angle_out = 0.0f;
  *sn_out = 0.0f;
  // For nearly equal keys the sine would be close to zero, so the angle stays 0 and the blend uses
  // linear weights. A dot of 0.5 gives an angle of 1.047 and a sine of 0.866.
  if (1.0f - dot > 1e-6f) {
    float angle = dot <= -1.0f ? 3.141592f : dot >= 1.0f ? 0.0f : std::acos(dot);
    if (angle < 1e-6f) angle = 1e-6f;
    *angle_out = angle;
    *sn_out = std::sin(angle);
  }
}

void channel_slerp_prepared(const float* q1, const float* q2, float angle, float sn, float s, float* out)
{
  if (s <= -0.001f) s = 0.0f;
  if (s >= 1.001f) s = 1.0f;
  float w1 = 1.0f - s, w2 = s;
  // With an angle of pi/2 and s at 0.5 both weights are 0.707. At angle 0 the linear weights
  // stand, and the final normalisation restores unit length.
  if (angle > 0.0f) {
    w1 = std::sin((1.0f - s) * angle) / sn;
    w2 = std::sin(s * angle) / sn;
  }
  for (int i = 0; i < 4; ++i) out[i] = w1 * q1[i] + w2 * q2[i];
  channel_normalise4(out);
}

void channel_slerp(const float* a, const float* b, float s, float* out)
{
  float q1[4], q2[4], angle, sn;
  channel_slerp_keys(a, b, q1, q2, &angle, &sn);
  channel_slerp_prepared(q1, q2, angle, sn, s, out);
}

// The tangents are slopes per interval, not per second. Going from 0 to 1 with both tangents 1 is
// a straight line, so s = 0.25 gives 0.25.
float channel_hermite(float p1, float p2, float m1, float m2, float s)
{
  float s2 = s * s, s3 = s2 * s;
  float h = 3 * s2 - 2 * s3;
  return (1 - h) * p1 + h * p2 + (s3 - 2 * s2 + s) * m1 + (s3 - s2) * m2;
}

void channel_linear_blend(const float* q1, const float* b, float s, float* out)
{
  float dot = q1[0] * b[0] + q1[1] * b[1] + q1[2] * b[2] + q1[3] * b[3];
  // The second key is turned to the side of the first, as in the slerp. Here the keys are not
  // normalised beforehand, only the result is.
  float sign = dot > 0.0f ? 1.0f : -1.0f;
  for (int i = 0; i < 4; ++i) out[i] = q1[i] + (sign * b[i] - q1[i]) * s;
  channel_normalise4(out);
}

} // namespace

// Zero marks an unknown data type, which stream_in relies on to refuse a chunk.
uint32_t channel_value_count(uint32_t data_type)
{
  switch (data_type) {
  case Channel::dataFloat1: return 1;
  case Channel::dataFloat3: return 3;
  case Channel::dataFloat4: return 4;
  case Channel::dataInt1: return 1;
  default: return 0;
  }
}

Channel::~Channel() { free_keys(); }

void Channel::free_keys()
{
  // Keys that the channel does not own are forgotten but not freed. The data type and the stride
  // survive, so keys can be added again without another init.
  if (_owns_keys && _key) mem::std_mem().free(_key);
  mem::std_mem().free(_segments);
  _segments = nullptr;
  _key = nullptr;
  _last_key = nullptr;
  _key_count = 0;
  _owns_keys = 0;
}

void Channel::init(uint32_t data_type, uint32_t interp_type)
{
  free_keys();
  _data_type = data_type;
  _interp_type = interp_type;
  _data_stride = KeySize;
}

// This is the time of the last key, not the span of the keys: keys at 1 and 3 give 3.
float Channel::get_duration() const { return _key_count ? _last_key->time : 0.0f; }

bool Channel::append_key(const Key& k)
{
  if (!_data_stride) return false; // init comes first
  // Without a block of its own the channel starts from an empty array, so the code below never
  // reallocates or writes to keys it does not own.
  if (!_owns_keys) {
    _key = nullptr;
    _last_key = nullptr;
    _key_count = 0;
    _data_stride = KeySize;
  }
  // The negated test also refuses a time that is not a number, as well as one equal to the last.
  if (_key_count && !(k.time > _last_key->time)) return false;
  // A new key changes the tangent at the key before it, so the cached segments no longer hold.
  mem::std_mem().free(_segments);
  _segments = nullptr;
  size_t bytes = size_t(_key_count + 1) * _data_stride;
  void* block = _key ? mem::std_mem().realloc(_key, bytes) : mem::std_mem().alloc(bytes);
  // On failure the key pointer and the count stay as they were, so the earlier keys remain in use.
  if (!block) return false;
  _key = static_cast<Key*>(block);
  _owns_keys = 1;
  Key* slot = reinterpret_cast<Key*>(reinterpret_cast<uint8_t*>(_key) + size_t(_key_count) * _data_stride);
  // After stream_in the stride may be wider than KeySize, so the whole slot is cleared before the
  // key is copied in.
  std::memset(static_cast<void*>(slot), 0, _data_stride);
  *slot = k;
  _last_key = slot;
  ++_key_count;
  return true;
}

bool Channel::add_key_float1(float time, float value)
{
  if (_data_type != dataFloat1) return false;
  Key k{Key::typeLinear, time, {value, 0, 0, 0}};
  return append_key(k);
}

bool Channel::add_key_tcb(float time, float value, float tension, float continuity, float bias)
{
  if (_data_type != dataFloat1) return false;
  // The order in val is value, tension, continuity, bias; float1_tangents and load depend on it.
  Key k{Key::typeTCB, time, {value, clamp_tcb_param(tension), clamp_tcb_param(continuity), clamp_tcb_param(bias)}};
  return append_key(k);
}

void Channel::begin(State* st) const
{
  if (!_key_count) return;
  st->_time = key(0)->time;
  st->_key1 = 0;
  // With a single key both indices are 0, which evaluate treats as past the end.
  st->_key2 = _key_count >= 2 ? 1 : 0;
  st->_reserved[0] = 1;
  st->_reserved[1] = 1;
  // An int1 channel gets its value at the first advance, not here.
  if (_data_type != dataInt1) evaluate(st);
}

void Channel::advance(float dt, State* st) const
{
  if (!_key_count) return;
  st->_time += dt;
  uint32_t last = _key_count - 1;
  // The indices are pulled back into range in case the state was begun on a channel with more
  // keys.
  if (st->_key2 > last) st->_key2 = last;
  if (st->_key1 > st->_key2) st->_key1 = st->_key2;
  // Moves to the interval that holds the time. With keys at 0, 1 and 2, time 1.5 gives keys 1 and
  // 2, while 2.5 leaves both indices on the last key, which marks the end. The search only goes
  // forward, so going back needs begin.
  while (st->_time > key(st->_key2)->time) {
    st->_key1 = st->_key2;
    if (st->_key2 == last) break;
    ++st->_key2;
  }
  evaluate(st);
}

void Channel::write_key_value(const Key* k, float* out) const
{
  uint32_t n = _data_type == dataInt1 ? 1 : channel_value_count(_data_type);
  for (uint32_t i = 0; i < n; ++i) out[i] = k->val[i];
}

void Channel::write_behaviour(uint32_t behaviour, const Key* k, State* st) const
{
  uint32_t n = channel_value_count(_data_type);
  if (behaviour == behaviourHold) {
    write_key_value(k, st->_value);
  } else if (behaviour == behaviourZero || _data_type == dataFloat1 || _data_type == dataInt1) {
    for (uint32_t i = 0; i < n; ++i) st->_value[i] = 0.0f; // also the int 0
  }
}

// Finds the slopes at both ends of an interval, scaled to its length. The type of the second key
// decides whether the interval is a curve at all, and false means it is not; the type of the first
// key only shapes the slope leaving it.
bool Channel::float1_tangents(uint32_t i1, uint32_t i2, float* m1_out, float* m2_out) const
{
  const Key* k1 = key(i1);
  const Key* k2 = key(i2);
  float p1 = k1->val[0], p2 = k2->val[0], t1 = k1->time, t2 = k2->time;
  if (k2->type != Key::typeTCB && k2->type != Key::typeSpline) return false;

  bool key2_last = i2 + 1 >= _key_count;
  bool key1_first = i1 == 0;
  float m2 = 0.0f;
  if (k2->type == Key::typeTCB) {
    float t = k2->val[1], c = k2->val[2], b = k2->val[3];
    m2 = (1 - t) * (1 - c) * (1 + b) * (p2 - p1);
    // With all three settings 0 this is the slope from k1 to k3, scaled to the interval. Values 0,
    // 1 and 4 at times 0, 1 and 3 give (1 + 3) * 1 / 3 = 1.33. At the last key there is no next
    // key, so just the near side counts.
    if (!key2_last) {
      const Key* k3 = key(i2 + 1);
      m2 = (m2 + (1 - t) * (1 + c) * (1 - b) * (k3->val[0] - p2)) * (t2 - t1) / (k3->time - t1);
    }
  } else {
    m2 = k1->val[1];
    if (!key2_last) m2 *= (t2 - t1) / (key(i2 + 1)->time - t1);
  }

  float m1 = 0.0f;
  const Key* k0 = key1_first ? nullptr : key(i1 - 1);
  // The leaving slope uses the key before k1 in the same way. For values 0, 1 and 4 at times 0, 1
  // and 3, the interval from 1 to 3 gets 4 * 2 / 3 = 2.67, both for a linear k1 and for a TCB one
  // with settings of 0. Types not handled here leave the curve flat at k1.
  switch (k1->type) {
  case Key::typeTCB: {
    float t = k1->val[1], c = k1->val[2], b = k1->val[3];
    m1 = (1 - t) * (1 - c) * (1 - b) * (p2 - p1);
    if (k0) m1 = ((1 + c) * (1 - t) * (1 + b) * (p1 - k0->val[0]) + m1) * (t2 - t1) / (t2 - k0->time);
    break;
  }
  case Key::typeSpline:
    m1 = k2->val[1];
    if (k0) m1 *= (t2 - t1) / (t2 - k0->time);
    break;
  case Key::typeLinear:
    m1 = k0 ? (p2 - k0->val[0]) * (t2 - t1) / (t2 - k0->time) : p2 - p1;
    break;
  default: break;
  }
  *m1_out = m1;
  *m2_out = m2;
  return true;
}

float Channel::eval_float1(const State& st, float s) const
{
  uint32_t i1 = st._key1, i2 = st._key2;
  const Key* k1 = key(i1);
  const Key* k2 = key(i2);
  float p1 = k1->val[0], p2 = k2->val[0];
  if (k2->type == Key::typeLinear) return p1 + s * (p2 - p1);
  float m1, m2;
  // The cache serves neighbouring keys only. Without it the same tangents are worked out on each
  // call, and a second key that is neither linear nor a curve gives 0.
  if (_segments && i2 == i1 + 1 && _segments[i1].kind == 1) {
    m1 = _segments[i1].a[0];
    m2 = _segments[i1].b[0];
  } else if (!float1_tangents(i1, i2, &m1, &m2)) {
    return 0.0f;
  }
  return channel_hermite(p1, p2, m1, m2, s);
}

// Segment i covers keys i and i + 1, so n keys need n - 1 segments. Kind 1 holds the two tangents,
// kind 2 the prepared slerp keys with angle and sine, and kind 0 means nothing is cached. The
// cache is optional: when the allocation fails, evaluation takes the slower path. Anything that
// changes the keys must drop or rebuild it.
void Channel::prepare_segments()
{
  mem::std_mem().free(_segments);
  _segments = nullptr;
  if (_key_count < 2 || (_data_type != dataFloat1 && _data_type != dataFloat4)) return;
  _segments = static_cast<Segment*>(mem::std_mem().alloc(sizeof(Segment) * (_key_count - 1)));
  if (!_segments) return;
  for (uint32_t i = 0; i + 1 < _key_count; ++i) {
    Segment& g = _segments[i];
    std::memset(&g, 0, sizeof g);
    const Key* k2 = key(i + 1);
    if (_data_type == dataFloat1) {
      if (float1_tangents(i, i + 1, &g.a[0], &g.b[0])) g.kind = 1;
    } else if (k2->type == Key::typeSlerp) {
      channel_slerp_keys(key(i)->val, k2->val, g.a, g.b, &g.angle, &g.sn);
      g.kind = 2;
    }
  }
}

void Channel::evaluate(State* st) const
{
  if (!_key_count) return;
  uint32_t last = _key_count - 1;
  const Key* k1 = key(st->_key1);
  // The first index is on the last key once the time has passed it, or when there is just one key.
  if (st->_key1 >= last) {
    write_behaviour(_post_behaviour, _last_key, st);
    return;
  }
  // A time exactly on the first key counts as before it, so behaviourZero gives 0 there and
  // behaviourHold gives the key's value.
  if (st->_time <= k1->time) {
    write_behaviour(_pre_behaviour, key(0), st);
    return;
  }
  const Key* k2 = key(st->_key2);
  // Strictly increasing times keep the divisor above zero. For keys at 1 and 3, time 1.5 gives
  // 0.25.
  float s = (st->_time - k1->time) / (k2->time - k1->time);
  switch (_data_type) {
  case dataFloat1: st->_value[0] = eval_float1(*st, s); break;
  case dataFloat3:
    // Vectors of three blend linearly; another key type leaves the earlier value in the state.
    if (k2->type == Key::typeLinear)
      for (int i = 0; i < 3; ++i) st->_value[i] = k1->val[i] + s * (k2->val[i] - k1->val[i]);
    break;
  case dataFloat4:
    if (k2->type == Key::typeLinear)
      for (int i = 0; i < 4; ++i) st->_value[i] = k1->val[i] + s * (k2->val[i] - k1->val[i]);
    else if (k2->type == Key::typeSlerp && _segments && st->_key2 == st->_key1 + 1 &&
             _segments[st->_key1].kind == 2) {
      const Segment& g = _segments[st->_key1];
      channel_slerp_prepared(g.a, g.b, g.angle, g.sn, s, st->_value);
    } else if (k2->type == Key::typeSlerp)
      channel_slerp(k1->val, k2->val, s, st->_value);
    else if (k2->type == Key::typeLinearBlend)
      channel_linear_blend(k1->val, k2->val, s, st->_value);
    break;
  case dataInt1: st->_value[0] = k1->val[0]; break; // the integer's bits, copied as they are
  default: break;
  }
}

bool Channel::load(const DataNode* cfg)
{
  if (!cfg) return false;
  const char* dt = channel_string_attr(cfg, "data_type");
  if (!dt) {
    Log::error(ChannelLog, "'data_type' missing\n");
    return false;
  }
  const char* it = channel_string_attr(cfg, "interp_type");
  if (!it) {
    Log::error(ChannelLog, "'interp_type' missing\n");
    return false;
  }
  uint32_t dtype;
  if (StringUtil::equal_nocase(dt, "float1")) dtype = dataFloat1;
  else if (StringUtil::equal_nocase(dt, "float3")) dtype = dataFloat3;
  else if (StringUtil::equal_nocase(dt, "float4")) dtype = dataFloat4;
  else if (StringUtil::equal_nocase(dt, "int1")) dtype = dataInt1;
  else {
    Log::error(ChannelLog, "unknown data_type \"%s\"\n", dt);
    return false;
  }
  uint32_t itype;
  if (StringUtil::equal_nocase(it, "linear")) itype = interpLinear;
  else if (StringUtil::equal_nocase(it, "spherical")) itype = interpSpherical;
  else if (StringUtil::equal_nocase(it, "linear_blend")) itype = interpLinearBlend;
  else if (StringUtil::equal_nocase(it, "step")) itype = interpStep;
  else {
    Log::error(ChannelLog, "unknown interp_type \"%s\"\n", it);
    return false;
  }
  if (dtype == dataInt1) itype = interpStep;
  // The old keys go only after both type names are accepted. A failure further down returns false
  // with the keys read so far still in the channel.
  init(dtype, itype);

  Array<DataNode*> keys(&mem::tmp_mem());
  cfg->find_children("key", &keys);
  static const char* const value_names[4] = {"val_0", "val_1", "val_2", "val_3"};
  for (uint32_t i = 0; i < keys.count(); ++i) {
    const DataNode* kn = keys[i];
    const char* tname = channel_string_attr(kn, "type");
    if (!tname) {
      Log::error(ChannelLog, "'type' misssing in key [%u]\n", i);
      return false;
    }
    Key k{};
    if (!channel_number_attr(kn, "time", &k.time)) {
      Log::error(ChannelLog, "'time' misssing in key [%u]\n", i);
      return false;
    }
    if (StringUtil::equal_nocase(tname, "linear")) k.type = Key::typeLinear;
    else if (StringUtil::equal_nocase(tname, "tcb")) k.type = Key::typeTCB;
    else if (StringUtil::equal_nocase(tname, "slerp")) k.type = Key::typeSlerp;
    else if (StringUtil::equal_nocase(tname, "linearblend") || StringUtil::equal_nocase(tname, "nlerp")) k.type = Key::typeLinearBlend;
    else if (StringUtil::equal_nocase(tname, "step")) k.type = Key::typeStep;
    else {
      Log::error(ChannelLog, "unknown type \"%s\" in key [%u]\n", tname, i);
      return false;
    }
    if (dtype == dataInt1) k.type = Key::typeStep;
    // A TCB key has three settings after its value, so in a float1 channel it reads val_0 to
    // val_3.
    uint32_t words = channel_value_count(dtype) + (k.type == Key::typeTCB ? 3 : 0);
    if (words > 4) words = 4; // a TCB key outside a float1 channel is skipped below anyway
    for (uint32_t w = 0; w < words; ++w) {
      if (!channel_number_attr(kn, value_names[w], &k.val[w])) {
        Log::error(ChannelLog, "missing \"%s\" in key [%u]\n", value_names[w], i);
        return false;
      }
    }
    // A key whose type does not suit the channel is skipped without an error, such as a slerp key
    // among float3 data. A missing attribute or an unknown type name fails the whole load.
    bool fits = false;
    switch (k.type) {
    case Key::typeLinear: fits = dtype != dataInt1; break;
    case Key::typeTCB:
      fits = dtype == dataFloat1;
      for (int w = 1; w < 4; ++w) k.val[w] = clamp_tcb_param(k.val[w]);
      break;
    case Key::typeSlerp:
      fits = dtype == dataFloat4;
      channel_normalise4(k.val);
      break;
    case Key::typeLinearBlend: fits = dtype == dataFloat4; break;
    case Key::typeStep: {
      fits = dtype == dataInt1;
      // The fraction is cut towards zero, so 3.7 becomes 3 and -3.7 becomes -3. The integer's bits
      // then go into the float slot unconverted, which is why evaluation only copies them.
      int32_t v = int32_t(std::trunc(k.val[0]));
      std::memcpy(&k.val[0], &v, 4);
      break;
    }
    default: break;
    }
    if (!fits) continue;
    // append_key would refuse this key too; testing here first allows a message that names it.
    // Skipped keys have no part in the order.
    if (_key_count && !(k.time > _last_key->time)) {
      Log::error(ChannelLog, "key [%u] at %.4fs does not come after the key before it\n", i, double(k.time));
      return false;
    }
    if (!append_key(k)) return false;
  }
  // This must wait for the last key, because a tangent also depends on the key after its interval.
  prepare_segments();
  return true;
}

bool Channel::stream_in(io::InStream& s)
{
  uint32_t start = s.tell();
  uint32_t avail = s.size() > start ? s.size() - start : 0;
  // The header takes 24 bytes: five 32-bit fields and two 16-bit ones.
  if (avail < 24) return false;
  uint32_t magic = s.read_uint32();
  // The magic is read and put back, so a stream holding something else is left where it was.
  s.back(4);
  if (magic != ChunkMagic) return false;
  s.read_uint32();
  uint32_t dtype = s.read_uint32();
  uint32_t itype = s.read_uint32();
  uint16_t pre = s.read_uint16();
  uint16_t post = s.read_uint16();
  uint32_t stride = s.read_uint32();
  uint32_t size = s.read_uint32();
  avail -= 24;
  if (!channel_value_count(dtype)) {
    Log::error(ChannelLog, "channel chunk of unknown data type %u, refused\n", dtype);
    return false;
  }
  // A stride above KeySize is accepted, but it must divide the size evenly: 96 bytes of stride 32
  // are 3 keys. Checking the size against the bytes left comes before the allocation, so its
  // length is bounded by the stream.
  if (stride < KeySize || size % stride != 0 || size > avail) {
    Log::error(ChannelLog, "channel chunk with %u key bytes of stride %u (%u bytes left), refused\n", size, stride,
               avail);
    return false;
  }
  void* block = nullptr;
  if (size) {
    block = mem::std_mem().alloc(size);
    if (!block || s.read(size, block) != size) {
      mem::std_mem().free(block);
      return false;
    }
    uint32_t count = size / stride;
    const uint8_t* raw = static_cast<const uint8_t*>(block);
    for (uint32_t i = 1; i < count; ++i) {
      float prev, cur;
      // The time is the second 4-byte field of a key, after its type.
      std::memcpy(&prev, raw + size_t(i - 1) * stride + 4, 4);
      std::memcpy(&cur, raw + size_t(i) * stride + 4, 4);
      if (!(cur > prev)) {
        Log::error(ChannelLog, "channel chunk key [%u] at %.4fs does not come after the key before it, refused\n", i,
                   double(cur));
        mem::std_mem().free(block);
        return false;
      }
    }
  }
  // The old keys are released only now, so a refused chunk leaves the channel's own data
  // unchanged.
  free_keys();
  _data_type = dtype;
  _interp_type = itype;
  _pre_behaviour = pre;
  _post_behaviour = post;
  _data_stride = stride;
  _key = static_cast<Key*>(block);
  _key_count = size / stride;
  _last_key = _key_count ? const_cast<Key*>(key(_key_count - 1)) : nullptr;
  // A chunk without key bytes gives an empty channel that owns nothing; the next append_key then
  // returns to the standard stride.
  _owns_keys = block ? 1 : 0;
  prepare_segments();
  return true;
}

void Channel::dump(uint32_t indent) const
{
  char pad[64];
  // The indent is capped at 63 spaces to leave room for the terminator.
  uint32_t n = indent < sizeof(pad) - 1 ? indent : uint32_t(sizeof(pad) - 1);
  std::memset(pad, ' ', n);
  pad[n] = 0;
  Log::printf("%skeys (%u) :\n", pad, _key_count);
  for (uint32_t i = 0; i < _key_count; ++i) {
    const Key* k = key(i);
    Log::printf("%s  [%02u] %s\n", pad, i, channel_key_type_name(k->type));
    Log::printf("%s      time       : %.2f\n", pad, double(k->time));
    switch (_data_type) {
    case dataFloat1: Log::printf("%s      value      : %.2f\n", pad, double(k->val[0])); break;
    case dataFloat3:
      Log::printf("%s      value      : %.2f %.2f %.2f\n", pad, double(k->val[0]), double(k->val[1]),
                  double(k->val[2]));
      break;
    case dataFloat4: {
      Log::printf("%s      value      : %.2f %.2f %.2f %.2f\n", pad, double(k->val[0]), double(k->val[1]),
                  double(k->val[2]), double(k->val[3]));
      float a, h, b;
      // Four-value keys are also printed as Euler angles, reading the values as a quaternion.
      Quaternion::to_euler(Quaternion(k->val[0], k->val[1], k->val[2], k->val[3]), &a, &h, &b);
      Log::printf("%s                   %.2f %.2f %.2f\n", pad, double(a), double(h), double(b));
      break;
    }
    default: break;
    }
    if (k->type == Key::typeTCB) {
      Log::printf("%s      tension    : %.2f\n", pad, double(k->val[1]));
      Log::printf("%s      bias       : %.2f\n", pad, double(k->val[3]));
      Log::printf("%s      continuity : %.2f\n", pad, double(k->val[2]));
    }
  }
}

} // namespace ani2
