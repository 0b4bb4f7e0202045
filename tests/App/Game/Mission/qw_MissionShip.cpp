#include "tests/App/Game/Mission/qw_MissionShip.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "App/Data/qw_Catalogs.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/qw_App_Mission.h"
#include "Core/core_ProfilerEx.h"
#include "Engine/Game/g_World.h"
#include "tools/pack/pack_TestShip.h"
#include "tests/support/support_LeakCheck.h"

namespace mission_test {

using PC = qw::EntityPart::PlayerCtrl;

void mission_frame(qw::App_Mission& mission, int ms)
{
  game::World::instance()->on_update(float(ms));
  mission._fly_camera.update(float(ms));
  mission.update(ms);
}

void set_fuel(qw::App_Mission& mission, float f)
{
  const float now = PC::get_fuel(mission._player_ctrl);
  if (f < now) PC::consume_fuel(mission._player_ctrl, now - f);
  else PC::add_fuel(mission._player_ctrl, f - now);
}

float fuel(const qw::App_Mission& mission) { return PC::get_fuel(mission._player_ctrl); }

MissionShip::~MissionShip()
{
  if (_catalog) qw::clear_catalogs();
}

bool MissionShip::load() { return load_with("type = \"Debug\"", ""); }

bool MissionShip::load_sounding(const char* voice_type)
{
  return load_with("type = \"Sound3D\" ; is_looped = true ; rc_name = \"%s\"", voice_type);
}

bool MissionShip::load_with(const std::string& engine_part, const char* voice_type)
{
  // The program's frame loop sets the profiler up; the entity update records into it.
  ProfilerEx::init(64, 100);
  // The ship's material build runs the shader preprocessor library, which keeps include-folder
  // strings of a run's options that its wrapper forgets (as the course kit's load does in these tests).
  const bool content = [&] {
    support::LeakCheckPause pause;
    return _content.load();
  }();
  if (!content) return false;
  // The parts the mission looks up beside the flight: plain parts under their ids (it only finds them),
  // the engine parts as the caller asks ("%s" is the part's id).
  std::string ship = pack::test_ship_prototype_text(Type, "ship.mesh", 0.5f, "");
  ship.erase(ship.rfind('}'));
  for (const char* id : {"jet-l", "jet-r", "health"})
    ship += std::string("  part { type = \"Debug\" ; id = \"") + id + "\" }\n";
  ship += "  part { " + shadow_part + " ; id = \"shadow\" }\n";
  for (const char* id : {"engine-main", "engine-down", "engine-turn"}) {
    std::string members = engine_part;
    const size_t at = members.find("%s");
    if (at != std::string::npos) members.replace(at, 2, id);
    ship += std::string("  part { ") + members + " ; id = \"" + id + "\" }\n";
  }
  ship += "}\n";
  // The catalog reads "char-*.tc" of the working folder (the test's own play folder).
  const char* file = "char-01.tc";
  const std::string voice = voice_type[0] ? std::string(" ; voice_entity_type = ") + voice_type : "";
  std::ofstream(file) << "qw_Character { uid = 1 ; display_name = \"Tester\" ; entity_type = " << Type << voice
                      << " }\n"
                      << ship;
  _catalog = true;
  const bool ok = qw::load_characters();
  std::remove(file);
  qw::set_cur_char_index(0);
  return ok && qw::char_count() == 1;
}

} // namespace mission_test
