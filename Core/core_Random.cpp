/*
 * Draws repeatable random numbers, yes/no decisions and weighted picks. RandomChoice turns weights
 * into running sums and searches them with 32 random bits, asking chance_raw for more bits when a
 * boundary falls inside the drawn interval. Weights must be set before picking. CombinedRandom is
 * separate and shares no state with the other two.
 */
#include "Core/core_Random.h"

#include <cstring>

namespace {

constexpr double TwoPow32 = 4294967296.0;

} // namespace

void Random::set_seed(uint32_t s)
{
  _mat1 = Mat1;
  _mat2 = Mat2;
  _tmat = TMat;
  _status[0] = s;
  _status[1] = _mat1;
  _status[2] = _mat2;
  _status[3] = _tmat;
  for (uint32_t i = 1; i < 8; ++i) {
    uint32_t prev = _status[(i - 1) & 3];
    _status[i & 3] ^= i + 1812433253u * (prev ^ (prev >> 30));
  }
  // An all-zero state would reproduce itself for ever; the top bit of the first word is masked out
  // because next_state ignores it.
  if ((_status[0] & 0x7FFFFFFFu) == 0 && _status[1] == 0 && _status[2] == 0 && _status[3] == 0) {
    _status[0] = 'T';
    _status[1] = 'I';
    _status[2] = 'N';
    _status[3] = 'Y';
  }
  for (int i = 0; i < 8; ++i) next_state();
}

bool Random::chance_raw(double p)
{
  for (;;) {
    // Exact in double: a float f could round up to 1 and make chance(1) fail.
    double f = double(next_u32()) / TwoPow32;
    // With p = 0.25 a draw of 0.5 says no and 0.1 says yes. Only a p strictly inside the drawn
    // interval is stretched to [0, 1) and drawn again.
    if (p <= f) return false;
    if (p >= f + 1.0 / TwoPow32) return true;
    p = (p - f) * TwoPow32;
  }
}

bool Random::chance(float p)
{
  ensure_seeded(DefaultChanceSeed);
  return chance_raw(double(p));
}

Random& Random::default_generator()
{
  static Random g;
  return g;
}

// set_seed leaves the seeded flag unset, so calling rand() through generator() would seed it
// afresh with DefaultSeed.
RandomChoice::RandomChoice() { _generator.set_seed(Random::DefaultChanceSeed); }

void RandomChoice::set_weights(const float* w, uint32_t n)
{
  TASSERT_MSG(n, "weight.count()");
  if (n >= 2 && w) {
    float sum = 0.0f;
    for (uint32_t i = 0; i < n; ++i) sum += w[i];
    if (!_weights.resize(n)) {
      _weights.clear();
      return;
    }
    for (uint32_t i = 0; i < n; ++i) _weights[i] = w[i] / sum;
    // Running sums: weights {1, 3} become {0.25, 1}.
    for (uint32_t i = 1; i < n; ++i) _weights[i] += _weights[i - 1];
  } else {
    _weights.resize(1);
    _weights[0] = 1.0f;
    n = 1;
  }
  _last = -1;
  _flags |= 1;
  // With a single index, next() would redraw 0 for ever if repeats were still forbidden.
  if (n < 2) _flags &= uint8_t(~2);
}

void RandomChoice::set_no_repeat()
{
  if (_weights.count() >= 2) _flags |= 2;
}

uint32_t RandomChoice::weighted_index()
{
  TASSERT_MSG(_flags & 1, "_inited");
  uint32_t n = _weights.count();
  if (!(_flags & 1) || n < 2) return 0;
  double h = double(_generator.next_u32()) / TwoPow32;
  double l = h + 1.0 / TwoPow32;
  // The last sum is left out of the search, so its rounding cannot matter. If h lies beyond all
  // the searched sums, the loop below moves on to n - 1.
  uint32_t lo = 0, hi = n - 2;
  while (hi > lo) {
    uint32_t mid = (lo + hi) / 2;
    if (h >= _weights[mid]) lo = mid + 1;
    else hi = mid;
  }
  uint32_t i = lo;
  // The drawn 32 bits stand for the interval [h, l): an entry inside it needs more bits to decide.
  double hd = h;
  while (i < n - 1 && double(_weights[i]) < l) {
    double r = (double(_weights[i]) - hd) / (l - hd);
    if (_generator.chance_raw(r)) return i;
    hd = double(_weights[i]);
    if (++i >= n - 1) return n - 1;
  }
  return i;
}

uint32_t RandomChoice::next()
{
  uint32_t i = weighted_index();
  if (_flags & 2)
    while (int32_t(i) == _last) i = weighted_index();
  _last = int32_t(i);
  return i;
}

void RandomChoice::skip(Random* g)
{
  if (!(_flags & 1)) return;
  Random& r = g ? *g : Random::default_generator();
  if (!r.seeded()) r.seed(Random::DefaultSeed);
  uint32_t k = uint32_t(r.next_unit() * float(_weights.count()));
  for (uint32_t i = 0; i < k; ++i) next();
}

namespace {

void schrage(int32_t& state, int32_t a, int32_t q, int32_t r, int32_t m)
{
  // Gives a * state mod m without 32-bit overflow, given m = a * q + r. In step_first, state 53669
  // has k = 1 and yields 40014 - 12211 = 27803.
  int32_t k = state / q;
  state = a * (state - k * q) - r * k;
  if (state < 0) state += m;
}

void step_first(int32_t& s) { schrage(s, 40014, 53668, 12211, 2147483563); }
void step_second(int32_t& s) { schrage(s, 40692, 52774, 3791, 2147483399); }

} // namespace

void CombinedRandom::seed(int32_t s)
{
  // |INT32_MIN| does not exist; it seeds like INT32_MAX.
  if (s == INT32_MIN) s = INT32_MAX;
  if (s < 0) s = -s;
  if (s == 0) s = 1;
  _first = _second = s;
  for (int j = 39; j >= 0; --j) {
    step_first(_first);
    // The first eight values only warm the generator up.
    if (j < 32) _table[j] = _first;
  }
  _last = _table[0];
}

float CombinedRandom::next()
{
  step_first(_first);
  step_second(_second);
  // _last is at most 2147483562, which keeps j within 0 to 31.
  int32_t j = _last / 67108862;
  _last = _table[j] - _second;
  _table[j] = _first;
  if (_last <= 0) _last += 2147483562;
  float v = float(double(_last) * 4.656613057391769e-10);
  return v > 0.99999988f ? 0.9999999f : v;
}
