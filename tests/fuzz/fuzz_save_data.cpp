// A save file from any bytes, in either form, loaded over a fixed catalog of two characters and two
// worlds. Afterwards every character has its profile, there are at most four, and every value the game
// indexes with or divides by is in range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "App/Data/qw_Common.h"
#include "App/Data/qw_ParamDB.h"
#include "Core/dbg_Log.h"

namespace {

void write_fuzz_file(const char* name, const void* data, size_t size)
{
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

char g_fuzz_dir[] = "/tmp/fuzz_save_data.XXXXXX";

bool set_up_catalog()
{
  Log::set_verbosity(0);
  if (!mkdtemp(g_fuzz_dir) || chdir(g_fuzz_dir) != 0) return false;
  // the catalog and save files go with the run
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_fuzz_dir, ec);
  });
  const char* files[][2] = {
      {"char-1.tc", "qw_Character { uid = 1; visual_skin { part { uid = hair; variant { uid = blond } } } }"},
      {"char-2.tc", "qw_Character { uid = 2 }"},
      {"world-1.tc", "qw_World { uid = 1; is_zone = true; music { player_config { } } }"},
      {"world-2.tc", "qw_World { uid = 2; music { player_config { } } }"},
  };
  for (const auto& f : files) write_fuzz_file(f[0], f[1], std::char_traits<char>::length(f[1]));
  ParamDB.gameplay.speed_class.resize(2);
  ParamDB.gameplay.player_ability.resize(2);
  ParamDB.gameplay.player_ability[0].uid.assign("battery");
  ParamDB.gameplay.player_ability[0].level.resize(2);
  ParamDB.gameplay.player_ability[1].uid.assign("agility");
  qw::load_characters();
  qw::load_worlds();
  qw::init_arcade_ranks();
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static bool ready = set_up_catalog();
  if (!ready || size > 65536) return 0;
  // the first byte picks the form
  bool text = size > 0 && (data[0] & 1);
  if (text) qw::use_text_save_data();
  write_fuzz_file(qw::save_file_name(), data, size);
  SaveData_Load();
  const qw_SaveData& s = qw::save_data();
  if (s.profile.count() > 4) __builtin_trap();
  for (uint32_t i = 0; i < qw::char_count(); ++i) {
    uint32_t found = 0;
    for (const save::Profile& p : s.profile) found += p.char_uid == qw::character(i)->uid ? 1u : 0u;
    if (found == 0) __builtin_trap();
  }
  if (s.settings.audio.music_style < 0 || uint32_t(s.settings.audio.music_style) >= qw::music_style_count())
    __builtin_trap();
  for (const save::Profile& p : s.profile) {
    if (p.cur_speedclass_i < 0 || p.cur_speedclass_i >= int32_t(ParamDB.gameplay.speed_class.count()))
      __builtin_trap();
    if (p.experience_tnl < 1 || p.cur_char_level < 1) __builtin_trap();
    for (const save::Ability& a : p.ability)
      if (a.cur_eq_level < 0 || a.cur_eq_level > a.cur_level) __builtin_trap();
  }
  qw::ability_param(FixedName("battery"));
  qw::add_experience(int32_t(size));
  return 0;
}
