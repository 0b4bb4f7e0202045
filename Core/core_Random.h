#pragma once
// Deterministic random numbers: the same seed and the same calls give the same numbers everywhere.
// Random is the 32-bit Tiny Mersenne Twister with this engine's fixed parameters.
#include <cstdint>
#include <cstring>

#include "Core/core_Array.h"

class Random {
public:
  static constexpr uint32_t Mat1 = 0xDEADBEAFu;
  static constexpr uint32_t Mat2 = 0xDEADBABEu;
  static constexpr uint32_t TMat = 0xAAAAAAAAu;
  static constexpr uint32_t DefaultSeed = 0xBABABABAu;
  static constexpr uint32_t DefaultChanceSeed = 0xABABABABu;

  Random() = default;
  explicit Random(uint32_t s) { seed(s); }

  void seed(uint32_t s)
  {
    set_seed(s);
    _flags |= 1;
  }
  // State from s; the seeded flag is left as it is.
  void set_seed(uint32_t s);
  bool seeded() const { return _flags & 1; }

  // [0, n) for n > 0, (n, 0] for n < 0.
  int32_t rand(int32_t n)
  {
    ensure_seeded(DefaultSeed);
    float v = next_unit() * float(n);
    int32_t r = int32_t(v);
    // Above 2^24 the float product can round up to n itself; the bound is exclusive.
    if (n > 0 && r >= n) r = n - 1;
    if (n < 0 && r <= n) r = n + 1;
    return r;
  }
  float rand_float(float x)
  {
    ensure_seeded(DefaultSeed);
    return next_unit() * x;
  }
  float range(float a, float b)
  {
    ensure_seeded(DefaultSeed);
    return next_unit() * (b - a) + a;
  }
  bool chance(float p);

  // The raw generator, for the weighted choice. Inline: a draw is a handful of operations, and callers
  // draw in loops (particles, course building).
  void next_state()
  {
    uint32_t y = _status[3];
    uint32_t x = (_status[0] & 0x7FFFFFFFu) ^ _status[1] ^ _status[2];
    x ^= x << 1;
    y ^= (y >> 1) ^ x;
    _status[0] = _status[1];
    _status[1] = _status[2];
    _status[2] = x ^ (y << 10);
    _status[3] = y;
    // Branch-free form of "if y is odd, mix in the matrix words".
    uint32_t odd = uint32_t(0) - (y & 1);
    _status[1] ^= _mat1 & odd;
    _status[2] ^= _mat2 & odd;
  }
  uint32_t temper() const
  {
    uint32_t t1 = _status[0] + (_status[2] >> 8);
    return _status[3] ^ t1 ^ (_tmat & (uint32_t(0) - (t1 & 1)));
  }
  uint32_t next_u32()
  {
    next_state();
    return temper();
  }
  // 23 random bits as a float in [0, 1).
  float next_unit()
  {
    uint32_t bits = (next_u32() >> 9) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
  }
  // The decision "below p" for a p inside the 2^-32 interval of the last draw, by further draws.
  bool chance_raw(double p);

  // The process-wide generator meant for the main thread.
  static Random& default_generator();

private:
  void ensure_seeded(uint32_t s)
  {
    if (!(_flags & 1)) seed(s);
  }

  uint32_t _status[4] = {0, 0, 0, 0};
  uint32_t _mat1 = Mat1;
  uint32_t _mat2 = Mat2;
  uint32_t _tmat = TMat;
  uint8_t _flags = 0;
};

// Picks indices by weight, optionally never the same index twice in a row.
class RandomChoice {
public:
  RandomChoice();

  Random& generator() { return _generator; }
  void set_weights(const float* weights, uint32_t count);
  // Honoured only with two weights or more.
  void set_no_repeat();
  uint32_t next();
  // Advances by a random number of choices drawn from g (the default generator when null).
  void skip(Random* g);

  uint32_t count() const { return _weights.count(); }

private:
  uint32_t weighted_index();

  Random _generator;
  Array<float> _weights;
  int32_t _last = -1;
  uint8_t _flags = 0;
};

// L'Ecuyer's combined generator with a Bays-Durham shuffle, for the scripting layer.
class CombinedRandom {
public:
  void seed(int32_t s);
  // A float in (0, 1).
  float next();

private:
  int32_t _first = 1;
  int32_t _second = 1;
  int32_t _last = 0;
  int32_t _table[32] = {};
};
