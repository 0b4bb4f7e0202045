#pragma once
// The keyframe track of the animation code: a time-ordered array of keys of one data type, evaluated
// at a running time held in a caller-owned state, so that many players can share one channel.
#include <cstdint>
#include <cstring>

class DataNode;
namespace io {
class InStream;
}

namespace ani2 {

class Channel {
public:
  enum DataType : uint32_t { dataFloat1 = 1, dataFloat3 = 3, dataFloat4 = 4, dataInt1 = 11 };
  enum InterpType : uint32_t { interpLinear = 1, interpSpherical = 2, interpLinearBlend = 3, interpStep = 7 };
  enum Behaviour : uint32_t { behaviourZero = 0, behaviourHold = 1 };
  static constexpr uint32_t ChunkMagic = 0x48433241; // "A2CH"
  static constexpr uint32_t KeySize = 24;

  struct Key {
    enum Type : uint32_t {
      typeTCB = 0,
      typeSpline = 1,
      typeStep = 2,
      typeLinear = 3,
      typeBezier = 5,
      typeSlerp = 77,
      typeLinearBlend = 88,
    };
    uint32_t type;
    float time;
    float val[4]; // an int1 key keeps its integer's bits in val[0]

    int32_t int_value() const
    {
      int32_t v;
      std::memcpy(&v, &val[0], 4);
      return v;
    }
  };
  static_assert(sizeof(Key) == KeySize);

  struct State {
    uint32_t _key1 = 0;
    uint32_t _key2 = 0;
    float _time = 0.0f;
    uint32_t _reserved[2] = {0, 0};
    float _value[4] = {0, 0, 0, 0}; // an int1 channel keeps its integer's bits in _value[0]

    int32_t int_value() const
    {
      int32_t v;
      std::memcpy(&v, &_value[0], 4);
      return v;
    }
  };
  static_assert(sizeof(State) == 36);

  Channel() = default;
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void init(uint32_t data_type, uint32_t interp_type);
  float get_duration() const;

  void begin(State* state) const;
  void advance(float dt, State* state) const;

  // Keys must come in strictly rising time: an equal or earlier time is refused (false).
  bool add_key_float1(float time, float value);
  bool add_key_tcb(float time, float value, float tension, float continuity, float bias);

  bool load(const DataNode* cfg);
  // Reads an "A2CH" chunk. Besides a wrong magic, a chunk whose stride is below one key, whose key
  // block is not a whole number of keys or runs past the stream, whose data type is unknown or whose
  // times do not rise is refused; the channel is changed only by a chunk that is taken.
  bool stream_in(io::InStream& s);
  void dump(uint32_t indent) const;

  uint32_t data_type() const { return _data_type; }
  uint32_t interp_type() const { return _interp_type; }
  uint32_t key_count() const { return _key_count; }
  uint32_t data_stride() const { return _data_stride; }
  bool owns_keys() const { return _owns_keys != 0; }
  const Key* key(uint32_t i) const
  {
    return reinterpret_cast<const Key*>(reinterpret_cast<const uint8_t*>(_key) + size_t(i) * _data_stride);
  }
  uint32_t pre_behaviour() const { return _pre_behaviour; }
  uint32_t post_behaviour() const { return _post_behaviour; }
  void set_pre_behaviour(uint32_t b) { _pre_behaviour = b; }
  void set_post_behaviour(uint32_t b) { _post_behaviour = b; }

private:
  void free_keys();
  bool append_key(const Key& k);
  void evaluate(State* state) const;
  void write_key_value(const Key* k, float* out) const;
  void write_behaviour(uint32_t behaviour, const Key* k, State* state) const;
  float eval_float1(const State& st, float s) const;
  bool float1_tangents(uint32_t i1, uint32_t i2, float* m1, float* m2) const;
  // What a segment's evaluation computes from its keys alone, made once for the keys of a load or a
  // chunk (and dropped when a key is added): the Hermite tangents of a float1 segment, the normalised
  // (and turned) quaternions and the angle of a slerp one. The evaluation gives the same values.
  struct Segment {
    float a[4];
    float b[4];
    float angle, sn;
    uint32_t kind; // 0 none, 1 float1 tangents in a[0] and b[0], 2 slerp
  };
  void prepare_segments();

  uint32_t _data_type = dataFloat1;
  uint32_t _interp_type = interpLinear;
  Key* _key = nullptr;
  Key* _last_key = nullptr;
  uint32_t _data_stride = 0;
  uint32_t _key_count = 0;
  uint8_t _owns_keys = 0;
  Segment* _segments = nullptr; // one per key but the last, or null
  uint32_t _pre_behaviour = behaviourHold;
  uint32_t _post_behaviour = behaviourHold;
};

// The value count of a data type (the words a key holds): 1, 3, 4, or 1 for int1; 0 when unknown.
uint32_t channel_value_count(uint32_t data_type);

} // namespace ani2
