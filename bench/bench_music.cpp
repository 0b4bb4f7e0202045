// Decoding a 30 s music file the way the music worker does (OggStream over an engine stream, 64 KiB
// chunks) against plain ov_read over memory callbacks, and the music worker's own CPU while it idles
// with no streams, on OpenAL's null driver.
#include <benchmark/benchmark.h>

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Platform/os/os_Time.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_MusicWorker.h"
#include "audio/audio_OggStream.h"
#include "tools/pack/pack_OggVorbis.h"
#include "tools/pack/pack_Tone.h"

namespace {

[[maybe_unused]] const int bench_music_null_driver = setenv("ALSOFT_DRIVERS", "null", 1);

constexpr double MusicSeconds = 30.0;
constexpr uint32_t Chunk = 65536;

// A chord of three tones, so the encoder has more than one line to code.
const std::string& music_file()
{
  static const std::string bytes = [] {
    std::string a = pack::sine_pcm16(220.0, MusicSeconds, 44100, 2, 0.25);
    std::string b = pack::sine_pcm16(277.2, MusicSeconds, 44100, 2, 0.25);
    std::string c = pack::sine_pcm16(329.6, MusicSeconds, 44100, 2, 0.25);
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
      auto get = [](const std::string& s, size_t at) { return int(int16_t(uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8))); };
      int v = get(a, i) + get(b, i) + get(c, i);
      v = v > 32767 ? 32767 : v < -32768 ? -32768 : v;
      a[i] = char(uint16_t(v) & 0xFF);
      a[i + 1] = char(uint16_t(v) >> 8);
    }
    return pack::write_ogg_vorbis(a, 44100, 2, 0.4f);
  }();
  return bytes;
}

void BM_OggStreamEngineStream(benchmark::State& state)
{
  const std::string& file = music_file();
  uint64_t bytes = 0;
  for (auto _ : state) {
    InMemStream s(file.data(), uint32_t(file.size()));
    OggStream ogg;
    if (!ogg.open(&s, Chunk)) {
      state.SkipWithError("the file does not open");
      return;
    }
    while (ogg.decode_chunk()) bytes += Chunk;
    benchmark::DoNotOptimize(ogg.data()[0]);
  }
  state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) * MusicSeconds, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_OggStreamEngineStream)->Unit(benchmark::kMillisecond);

struct MemoryFile {
  const char* data;
  size_t size;
  size_t pos;
};

size_t read_memory_file(void* ptr, size_t size, size_t count, void* source)
{
  auto* m = static_cast<MemoryFile*>(source);
  size_t n = size * count;
  if (n > m->size - m->pos) n = m->size - m->pos;
  std::memcpy(ptr, m->data + m->pos, n);
  m->pos += n;
  return n / (size ? size : 1);
}

int seek_memory_file(void* source, ogg_int64_t offset, int whence)
{
  auto* m = static_cast<MemoryFile*>(source);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->size);
  int64_t to = base + offset;
  if (to < 0 || to > int64_t(m->size)) return -1;
  m->pos = size_t(to);
  return 0;
}

long tell_memory_file(void* source) { return long(static_cast<MemoryFile*>(source)->pos); }

void BM_OvReadFromMemory(benchmark::State& state)
{
  const std::string& file = music_file();
  std::vector<char> chunk(Chunk);
  uint64_t bytes = 0;
  for (auto _ : state) {
    MemoryFile m{file.data(), file.size(), 0};
    OggVorbis_File vf;
    ov_callbacks cb{&read_memory_file, &seek_memory_file, nullptr, &tell_memory_file};
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) {
      state.SkipWithError("the file does not open");
      return;
    }
    int bitstream = 0;
    for (;;) {
      long got = ov_read(&vf, chunk.data(), int(chunk.size()), 0, 2, 1, &bitstream);
      if (got <= 0) break;
      bytes += uint64_t(got);
    }
    benchmark::DoNotOptimize(chunk[0]);
    ov_clear(&vf);
  }
  state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) * MusicSeconds, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_OvReadFromMemory)->Unit(benchmark::kMillisecond);

std::atomic<int64_t> worker_cpu_ns{0};

void read_worker_cpu(int stage)
{
  if (stage != 0) return;
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  worker_cpu_ns.store(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec);
}

// The worker wakes every few milliseconds whether or not there is music: its own thread's CPU time
// over a wall-clock stretch is what it costs a silent game.
void BM_MusicWorkerIdle(benchmark::State& state)
{
  bool ok = AudioSystem::instance().initialize(nullptr);
  if (!ok || !music_worker::running()) {
    state.SkipWithError("no audio device");
    return;
  }
  music_worker::set_pass_hook(&read_worker_cpu);
  os::sleep_ms(50);
  for (auto _ : state) {
    int64_t cpu0 = worker_cpu_ns.load();
    uint32_t passes0 = music_worker::pass_count();
    double t0 = os::clock().seconds();
    os::sleep_ms(2000);
    double wall = os::clock().seconds() - t0;
    state.counters["worker_cpu_pct"] = double(worker_cpu_ns.load() - cpu0) / 1e9 / wall * 100.0;
    state.counters["passes_per_s"] = double(music_worker::pass_count() - passes0) / wall;
  }
  music_worker::set_pass_hook(nullptr);
  // The worker is a job on the engine's pool, which waits for its jobs when the process ends.
  AudioSystem::instance().uninitialize();
}
BENCHMARK(BM_MusicWorkerIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
