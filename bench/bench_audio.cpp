// Lending a pooled source per sound against making and deleting an OpenAL source per sound, and the
// device's start-up (voice and 1024-buffer probes), on OpenAL's null driver.
#include <benchmark/benchmark.h>

#include <AL/al.h>

#include <cstdlib>

#include "audio/audio_AudioDeviceAL.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"

namespace {

[[maybe_unused]] const int bench_null_driver = setenv("ALSOFT_DRIVERS", "null", 1);

// The audio system started once for the play benchmarks.
bool audio_started()
{
  static bool ok = AudioSystem::instance().initialize(nullptr);
  return ok;
}

void BM_PooledSourcePerPlay(benchmark::State& state)
{
  if (!audio_started()) {
    state.SkipWithError("no audio device");
    return;
  }
  AudioSourceManager& m = AudioSourceManager::instance();
  for (auto _ : state) {
    AudioSource* s = m.reserve();
    benchmark::DoNotOptimize(s);
    m.release(s);
  }
}
BENCHMARK(BM_PooledSourcePerPlay);

void BM_OpenALSourcePerPlay(benchmark::State& state)
{
  if (!audio_started()) {
    state.SkipWithError("no audio device");
    return;
  }
  for (auto _ : state) {
    ALuint s = 0;
    alGenSources(1, &s);
    benchmark::DoNotOptimize(s);
    alDeleteSources(1, &s);
  }
}
BENCHMARK(BM_OpenALSourcePerPlay);

void BM_DeviceInitialize(benchmark::State& state)
{
  for (auto _ : state) {
    AudioDeviceAL d;
    if (!d.initialize(nullptr)) {
      state.SkipWithError("no audio device");
      return;
    }
    state.PauseTiming();
    d.uninitialize();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeviceInitialize)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
