// Keyframe channels played through their segments in small steps, against a plain loop that evaluates
// the same segments over a flat key array. Items are evaluations; ns per evaluation = 1e9 / items/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Core/io_MemStream.h"
#include "animation/ani_Channel.h"
#include "tools/pack/pack_AnimationChannel.h"

namespace {

// Synthetic keys feed two paths that do equal numbers of evaluations: one packs them into bytes,
// streams those into a channel and advances a state through it, the other walks the key array
// directly. Each benchmark iteration restarts at time zero and plays the whole track once. Both
// paths of a pair must keep the same keys and step, or their items per second can't be compared.
constexpr int BenchKeys = 1000;
constexpr int StepsPerKey = 4;
constexpr float BenchStep = 0.1f / StepsPerKey; // keys every 0.1 s

// For the TCB keys v holds the value, tension, continuity and bias; for the slerp keys it holds a
// quaternion as x, y, z, w.
struct FlatKey {
  float time, v[4];
};

std::vector<FlatKey> bench_float1_keys()
{
  std::vector<FlatKey> k(BenchKeys);
  for (int i = 0; i < BenchKeys; ++i) k[i] = {0.1f * float(i), {std::sin(0.37f * float(i)), 0.2f, 0.1f, 0.3f}};
  return k;
}

// Half angles grow by 0.05 per key, so neighbours have a dot product of cos(0.05), about 0.99875:
// close, yet far enough apart to take the full slerp path.
std::vector<FlatKey> bench_float4_keys()
{
  std::vector<FlatKey> k(BenchKeys);
  for (int i = 0; i < BenchKeys; ++i) {
    float a = 0.05f * float(i);
    k[i] = {0.1f * float(i), {0, std::sin(a), 0, std::cos(a)}};
  }
  return k;
}

// Goes through the packed format, so the channel gets its keys by its own stream reader. The byte
// string must outlive the stream reading from it.
void bench_load(ani2::Channel& c, const std::vector<FlatKey>& keys, uint32_t data_type, uint32_t key_type)
{
  pack::AnimationChannel pc;
  pc.data_type = data_type;
  for (const FlatKey& k : keys) pc.keys.push_back({key_type, k.time, {k.v[0], k.v[1], k.v[2], k.v[3]}, 0});
  std::string bytes = pack::write_AnimationChannel(pc);
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  c.stream_in(s);
}

void BM_ChannelTcbFloat1(benchmark::State& state)
{
  ani2::Channel c;
  bench_load(c, bench_float1_keys(), ani2::Channel::dataFloat1, ani2::Channel::Key::typeTCB);
  int64_t evals = 0;
  for (auto _ : state) {
    ani2::Channel::State st;
    c.begin(&st);
    // 4000 steps of 0.025 s cover 100 s, while the last key lies at 99.9 s, so the final few steps
    // run past the end.
    for (int i = 0; i < BenchKeys * StepsPerKey; ++i) {
      c.advance(BenchStep, &st);
      benchmark::DoNotOptimize(st._value[0]);
    }
    evals += BenchKeys * StepsPerKey;
  }
  state.SetItemsProcessed(evals);
}

// The same TCB segments (tangents of the keys' own tension, continuity and bias) over a flat array.
void BM_FlatTcbFloat1(benchmark::State& state)
{
  std::vector<FlatKey> k = bench_float1_keys();
  int64_t evals = 0;
  for (auto _ : state) {
    // Time only grows within an iteration, so the segment index moves forward and never needs a
    // search.
    size_t seg = 0;
    float t = 0.0f;
    for (int i = 0; i < BenchKeys * StepsPerKey; ++i) {
      t += BenchStep;
      while (seg + 1 < k.size() && t > k[seg + 1].time) ++seg;
      float out;
      if (seg + 1 >= k.size()) {
        out = k.back().v[0];
      } else {
        const FlatKey &a = k[seg], &b = k[seg + 1];
        float s = (t - a.time) / (b.time - a.time);
        float p1 = a.v[0], p2 = b.v[0];
        // One-sided tangent, kept whole on the first segment. With an earlier key, the incoming
        // difference is added and the sum scaled by this segment's share of the two spans, one
        // half for even keys: 0.572 of the previous difference plus 0.252 of this one.
        float m1 = (1 - a.v[1]) * (1 - a.v[2]) * (1 - a.v[3]) * (p2 - p1);
        if (seg > 0)
          m1 = ((1 + a.v[2]) * (1 - a.v[1]) * (1 + a.v[3]) * (p1 - k[seg - 1].v[0]) + m1) * (b.time - a.time) /
               (b.time - k[seg - 1].time);
        float m2 = (1 - b.v[1]) * (1 - b.v[2]) * (1 + b.v[3]) * (p2 - p1);
        if (seg + 2 < k.size())
          m2 = (m2 + (1 - b.v[1]) * (1 + b.v[2]) * (1 - b.v[3]) * (k[seg + 2].v[0] - p2)) * (b.time - a.time) /
               (k[seg + 2].time - a.time);
        // Hermite weights: at s = 0.5 both values weigh 0.5 and the tangents 0.125 and -0.125.
        float s2 = s * s, s3 = s2 * s, h = 3 * s2 - 2 * s3;
        out = (1 - h) * p1 + h * p2 + (s3 - 2 * s2 + s) * m1 + (s3 - s2) * m2;
      }
      benchmark::DoNotOptimize(out);
    }
    evals += BenchKeys * StepsPerKey;
  }
  state.SetItemsProcessed(evals);
}

void BM_ChannelSlerpFloat4(benchmark::State& state)
{
  ani2::Channel c;
  bench_load(c, bench_float4_keys(), ani2::Channel::dataFloat4, ani2::Channel::Key::typeSlerp);
  int64_t evals = 0;
  for (auto _ : state) {
    ani2::Channel::State st;
    c.begin(&st);
    for (int i = 0; i < BenchKeys * StepsPerKey; ++i) {
      c.advance(BenchStep, &st);
      benchmark::DoNotOptimize(st._value[3]);
    }
    evals += BenchKeys * StepsPerKey;
  }
  state.SetItemsProcessed(evals);
}

// Slerp by hand between neighbouring keys, holding the last quaternion past the end.
void BM_FlatSlerpFloat4(benchmark::State& state)
{
  std::vector<FlatKey> k = bench_float4_keys();
  int64_t evals = 0;
  for (auto _ : state) {
    size_t seg = 0;
    float t = 0.0f;
    for (int i = 0; i < BenchKeys * StepsPerKey; ++i) {
      t += BenchStep;
      while (seg + 1 < k.size() && t > k[seg + 1].time) ++seg;
      float out[4];
      if (seg + 1 >= k.size()) {
        for (int c = 0; c < 4; ++c) out[c] = k.back().v[c];
      } else {
        const float* q1 = k[seg].v;
        // Copied because the sign flip below must not alter the stored key.
        float q2[4] = {k[seg + 1].v[0], k[seg + 1].v[1], k[seg + 1].v[2], k[seg + 1].v[3]};
        float s = (t - k[seg].time) / (k[seg + 1].time - k[seg].time);
        float dot = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
        // q and -q are the same rotation; flipping one takes the shorter arc.
        if (dot < 0) {
          dot = -dot;
          for (float& c : q2) c = -c;
        }
        float w1 = 1 - s, w2 = s;
        // Nearly equal quaternions keep the linear weights, since sin(ang) would approach zero as
        // a divisor.
        if (1 - dot > 1e-6f) {
          float ang = std::acos(dot > 1 ? 1 : dot), sn = std::sin(ang);
          w1 = std::sin((1 - s) * ang) / sn;
          w2 = std::sin(s * ang) / sn;
        }
        // Linear weights give a result shorter than unit length, so it is normalized.
        float len = 0;
        for (int c = 0; c < 4; ++c) {
          out[c] = w1 * q1[c] + w2 * q2[c];
          len += out[c] * out[c];
        }
        len = std::sqrt(len);
        for (float& c : out) c /= len;
      }
      benchmark::DoNotOptimize(out);
    }
    evals += BenchKeys * StepsPerKey;
  }
  state.SetItemsProcessed(evals);
}

BENCHMARK(BM_ChannelTcbFloat1);
BENCHMARK(BM_FlatTcbFloat1);
BENCHMARK(BM_ChannelSlerpFloat4);
BENCHMARK(BM_FlatSlerpFloat4);

} // namespace
