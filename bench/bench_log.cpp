// Log throughput to the file output against plain fprintf of the same line into a file, and the cost of a
// message below the verbosity threshold against formatting it.
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const char* const Text = "frame %u: 17 entities, 3 bodies, %.3f ms, state '%s'\n";

// A scratch working folder with no user state folder, so the file output writes its local file only.
struct Scratch {
  Scratch()
  {
    char tmpl[] = "/tmp/tarnis-bench-log-XXXXXX";
    dir = mkdtemp(tmpl);
    char cwd[4096];
    old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(dir.c_str()) != 0) std::abort();
    unsetenv("XDG_STATE_HOME");
    unsetenv("HOME");
  }
  ~Scratch()
  {
    if (chdir(old_cwd.c_str()) != 0) std::abort();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  std::string dir, old_cwd;
};

void BM_LogNoteToFile(benchmark::State& state)
{
  Scratch scratch;
  const uint32_t file = log_output_class_hash("FileLogOutput");
  Log::add_output(file);
  Log::enable_output(file, true);
  Log::open();
  uint32_t i = 0;
  for (auto _ : state) {
    Log::set_frame(i);
    Log::note("Bench", Text, i, 1.25 * i, "running");
    ++i;
  }
  Log::close();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogNoteToFile);

// The peer: the same line form written with fprintf; with a flush per line (what the file output does,
// so the log survives a crash) and without.
void fprintf_lines(benchmark::State& state, bool flush)
{
  Scratch scratch;
  FILE* f = std::fopen("peer.log", "w+");
  uint32_t i = 0;
  for (auto _ : state) {
    std::fprintf(f, "%04u[i] %-16s> ", i, "Bench");
    std::fprintf(f, Text, i, 1.25 * i, "running");
    if (flush) std::fflush(f);
    ++i;
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations());
}
void BM_FprintfFlushedToFile(benchmark::State& state) { fprintf_lines(state, true); }
void BM_FprintfBufferedToFile(benchmark::State& state) { fprintf_lines(state, false); }
BENCHMARK(BM_FprintfFlushedToFile);
BENCHMARK(BM_FprintfBufferedToFile);

void BM_TraceBelowThreshold(benchmark::State& state)
{
  Log::close();
  Log::set_verbosity(4);
  Log::open();
  uint32_t i = 0;
  for (auto _ : state) {
    Log::trace("Bench", Text, i, 1.25 * i, "running");
    benchmark::ClobberMemory();
    ++i;
  }
  Log::close();
}
BENCHMARK(BM_TraceBelowThreshold);

// The peer: formatting the same message, which a gated call must not do.
void BM_FormatSameMessage(benchmark::State& state)
{
  char buf[Log::LineBufferSize];
  uint32_t i = 0;
  for (auto _ : state) {
    std::snprintf(buf, sizeof buf, Text, i, 1.25 * i, "running");
    benchmark::DoNotOptimize(buf);
    ++i;
  }
}
BENCHMARK(BM_FormatSameMessage);

} // namespace
