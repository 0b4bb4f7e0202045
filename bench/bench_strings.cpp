// Name hashing, the hash table on name hashes, and float parsing, each against its peer in one run.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Core/core_Hash.h"
#include "Core/core_HashTab.h"
#include "Core/core_StringUtil.h"

namespace {

// 1024 names of one length from an identifier alphabet with path separators, like resource names.
const std::vector<std::string>& names(size_t len)
{
  // The texts are built once per length and kept for the process's life. References to the
  // elements of an unordered_map survive rehashing, so a caller may hold the returned vector while
  // other lengths are added. Seeding by length gives every hash benchmark of one length the same
  // names.
  static std::unordered_map<size_t, std::vector<std::string>> cache;
  auto& v = cache[len];
  if (v.empty()) {
    std::mt19937 rng{uint32_t(len)};
    const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_/.";
    for (int i = 0; i < 1024; ++i) {
      std::string s(len, 'a');
      // The array's terminator is left out of the draw: sizeof is 40, so the index runs from 0 to
      // 38. A zero inside a name would end it early for the calls that get only c_str().
      for (char& c : s) c = alphabet[rng() % (sizeof(alphabet) - 1)];
      v.push_back(s);
    }
  }
  return v;
}

void BM_Hash_calc_hash(benchmark::State& state)
{
  const auto& v = names(size_t(state.range(0)));
  size_t i = 0;
  // The mask wraps the index without a branch or a division. It relies on names() making exactly
  // 1024 entries, a power of two; change both together.
  for (auto _ : state) benchmark::DoNotOptimize(calc_hash(v[i++ & 1023].c_str()));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// Passes the length along, as the XXH32 and std::hash runs do, while BM_Hash_calc_hash passes only
// a zero-terminated pointer.
void BM_Hash_calc_hash_counted(benchmark::State& state)
{
  const auto& v = names(size_t(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = v[i++ & 1023];
    benchmark::DoNotOptimize(calc_hash(s.data(), s.size()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Hash_xxh32(benchmark::State& state)
{
  const auto& v = names(size_t(state.range(0)));
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = v[i++ & 1023];
    benchmark::DoNotOptimize(XXH32(s.data(), s.size(), 0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Hash_std_hash(benchmark::State& state)
{
  const auto& v = names(size_t(state.range(0)));
  std::hash<std::string_view> h;
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(h(std::string_view(v[i++ & 1023])));
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Hash_calc_hash)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Hash_calc_hash_counted)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Hash_xxh32)->Arg(8)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BM_Hash_std_hash)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

// Keys are name hashes, as in the engine; the probe keys are absent ones for misses.
struct Keys {
  std::vector<uint32_t> present, absent;
};

// Builds both key sets on the first call for a given n, so callers fetch them before their timed
// loop. The hit and miss runs of both tables then share the same keys.
const Keys& keys(size_t n)
{
  static std::unordered_map<size_t, Keys> cache;
  Keys& k = cache[n];
  if (k.present.empty()) {
    // Large enough for any index: 13 characters of prefix, at most 20 digits and the terminator
    // make 34.
    char buf[48];
    for (size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "entity/part_%zu", i);
      k.present.push_back(calc_hash(buf));
      std::snprintf(buf, sizeof buf, "missing/name_%zu", i);
      k.absent.push_back(calc_hash(buf));
    }
  }
  return k;
}

// Hit only selects the probe keys; the table is filled with the present ones either way, outside
// the timed loop.
template <bool Hit>
void BM_Table_engine(benchmark::State& state)
{
  const Keys& k = keys(size_t(state.range(0)));
  HashTab<uint32_t> t;
  for (size_t i = 0; i < k.present.size(); ++i) t.insert(k.present[i], uint32_t(i));
  const auto& probe = Hit ? k.present : k.absent;
  size_t i = 0, n = probe.size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.find(probe[i]));
    // The key counts (100, 1000, 10000) are not powers of two, so the index wraps by comparison
    // instead of a mask.
    if (++i == n) i = 0;
  }
  state.counters["slots"] = double(t.slot_count());
}

template <bool Hit>
void BM_Table_unordered_map(benchmark::State& state)
{
  const Keys& k = keys(size_t(state.range(0)));
  std::unordered_map<uint32_t, uint32_t> t;
  for (size_t i = 0; i < k.present.size(); ++i) t.emplace(k.present[i], uint32_t(i));
  const auto& probe = Hit ? k.present : k.absent;
  size_t i = 0, n = probe.size();
  for (auto _ : state) {
    auto it = t.find(probe[i]);
    // Turns the iterator into a pointer or null, so a miss never dereferences end().
    benchmark::DoNotOptimize(it == t.end() ? nullptr : &it->second);
    if (++i == n) i = 0;
  }
}

BENCHMARK(BM_Table_engine<true>)->Name("BM_Table_engine_hit")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Table_unordered_map<true>)->Name("BM_Table_unordered_map_hit")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Table_engine<false>)->Name("BM_Table_engine_miss")->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Table_unordered_map<false>)->Name("BM_Table_unordered_map_miss")->Arg(100)->Arg(1000)->Arg(10000);

// Decimal texts as configuration files hold them: signs, fractions, some exponents.
const std::vector<std::string>& float_texts()
{
  static std::vector<std::string> v;
  if (v.empty()) {
    // A fixed seed gives every parser the same texts in every run.
    std::mt19937_64 rng(99);
    for (int i = 0; i < 4096; ++i) {
      int digits = int(rng() % 17) + 1;
      // The point may fall anywhere from 0 to digits. With three digits, 0 gives ".123", 1 gives
      // "1.23", and 3 is never reached by the loop, which leaves the integer "123".
      int point = int(rng() % (digits + 1));
      std::string s = rng() % 4 == 0 ? "-" : "";
      for (int d = 0; d < digits; ++d) {
        if (d == point) s += '.';
        s += char('0' + rng() % 10);
      }
      // About a quarter of the texts get an exponent from -40 to 39. With at most 17 digits before
      // it, the value stays well inside the range of a double.
      if (rng() % 4 == 0) s += "e" + std::to_string(int(rng() % 80) - 40);
      v.push_back(s);
    }
  }
  return v;
}

void BM_Float_parse_float(benchmark::State& state)
{
  const auto& v = float_texts();
  // Same double and same end as the C library for every text, or the figures mean nothing.
  int mismatches = 0;
  for (const std::string& s : v) {
    char* c_end;
    const char* e;
    double want = std::strtod(s.c_str(), &c_end);
    // The call sets e before the right side of the || reads it, so a text counts once whether the
    // value or the end differs.
    if (StringUtil::parse_float(s.c_str(), &e) != want || e != c_end) ++mismatches;
  }
  // After SkipWithError the loop below runs no iterations, so no time is measured for a parser
  // that gives other results.
  if (mismatches) state.SkipWithError("parse_float disagrees with strtod");
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StringUtil::parse_float(v[i++ & 4095].c_str()));
  state.counters["mismatches"] = mismatches;
  state.counters["checked"] = double(v.size());
}

void BM_Float_strtod(benchmark::State& state)
{
  const auto& v = float_texts();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::strtod(v[i++ & 4095].c_str(), nullptr));
}

void BM_Float_from_chars(benchmark::State& state)
{
  const auto& v = float_texts();
  size_t i = 0;
  for (auto _ : state) {
    const std::string& s = v[i++ & 4095];
    double d;
    // This keeps only the returned end and error code; the parsed value goes through d and needs
    // its own DoNotOptimize below.
    benchmark::DoNotOptimize(std::from_chars(s.data(), s.data() + s.size(), d));
    benchmark::DoNotOptimize(d);
  }
}

// The engine reads zero-terminated texts; from_chars needs the end, so a caller holding such a text pays
// for finding it first.
void BM_Float_from_chars_cstr(benchmark::State& state)
{
  const auto& v = float_texts();
  size_t i = 0;
  for (auto _ : state) {
    const char* s = v[i++ & 4095].c_str();
    double d;
    benchmark::DoNotOptimize(std::from_chars(s, s + std::strlen(s), d));
    benchmark::DoNotOptimize(d);
  }
}

BENCHMARK(BM_Float_parse_float);
BENCHMARK(BM_Float_strtod);
BENCHMARK(BM_Float_from_chars);
BENCHMARK(BM_Float_from_chars_cstr);

} // namespace
