// The save data: SaveData_Save (temporary file, every write checked, flush to the disk, rename) against
// writing the same bytes in place with one fwrite, and loading the binary form against the text form,
// in the same run, over a catalog of four characters with filled profiles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "App/Data/qw_Common.h"
#include "App/Data/qw_ParamDB.h"
#include "Core/dbg_Log.h"

namespace {

void put_bench_file(const char* name, const std::string& text)
{
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

std::string get_bench_file(const char* name)
{
  std::string s;
  if (FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Four characters, sixteen abilities, filled profiles; the working folder is a fresh temporary one.
bool bench_catalog()
{
  static bool ready = [] {
    Log::set_verbosity(1);
    static char dir[] = "/tmp/bench_save_data.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return false;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    for (int c = 1; c <= 4; ++c)
      put_bench_file(("char-" + std::to_string(c) + ".tc").c_str(),
                     "qw_Character { uid = " + std::to_string(c) +
                         "; visual_skin { part { uid = hair; variant { uid = blond } variant { uid = red } } } }");
    put_bench_file("world-1.tc", "qw_World { uid = 1; is_zone = true; music { player_config { } } }");
    ParamDB.gameplay.speed_class.resize(3);
    ParamDB.gameplay.player_ability.resize(16);
    for (uint32_t i = 0; i < 16; ++i) {
      ParamDB.gameplay.player_ability[i].uid.assign(("ability-" + std::to_string(i)).c_str());
      ParamDB.gameplay.player_ability[i].level.resize(4);
    }
    qw::load_characters();
    qw::load_worlds();
    qw::init_arcade_ranks();
    SaveData_Load();
    for (save::Profile& p : qw::save_data().profile) {
      p.name.assign(u"A pilot with a name");
      p.experience = 1234;
      p.total_xp = 98765;
      for (save::Ability& a : p.ability) a.cur_level = a.cur_eq_level = 2;
    }
    return true;
  }();
  return ready;
}

void BM_SaveData_Save(benchmark::State& state)
{
  if (!bench_catalog()) return state.SkipWithError("no catalog");
  for (auto _ : state)
    if (!SaveData_Save()) state.SkipWithError("save failed");
}

// The peer: the same bytes written over the file in place, as a plain save would.
void BM_Peer_InPlaceWrite(benchmark::State& state)
{
  if (!bench_catalog()) return state.SkipWithError("no catalog");
  SaveData_Save();
  const std::string bytes = get_bench_file(qw::save_file_name());
  for (auto _ : state) {
    FILE* f = std::fopen("savedata-inplace.tcb", "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_SaveData_LoadBinary(benchmark::State& state)
{
  if (!bench_catalog()) return state.SkipWithError("no catalog");
  SaveData_Save();
  for (auto _ : state) SaveData_Load();
}

void BM_SaveData_LoadText(benchmark::State& state)
{
  if (!bench_catalog()) return state.SkipWithError("no catalog");
  qw::use_text_save_data();
  SaveData_Save();
  for (auto _ : state) SaveData_Load();
}

} // namespace

BENCHMARK(BM_SaveData_Save)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_InPlaceWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveData_LoadBinary)->Unit(benchmark::kMicrosecond);
// last: the text form stays chosen for the rest of the run
BENCHMARK(BM_SaveData_LoadText)->Unit(benchmark::kMicrosecond);
