// Behaviour parameters come from level and prototype data: any bytes read as a keyword and as the
// variables of every behaviour class (numbers of any bit pattern, rock and tech type
// lists with gaps), spawned over kit ground and updated for 200 frames with the player flying through,
// must neither crash nor hang.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/vexil_EntityPart_Weapon.h"
#include "App/Entities/vexil_Game.h"
#include "Core/dbg_CrashHooks.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_PropSet.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

// Odd input is expected to trip asserts, so they pass without output; a crash or a hang is what
// the fuzzer looks for.
int fuzz_behaviour_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

// The variables one behaviour class is given: the first list gets floats, the second gets type
// names from kFuzzTypes.
struct BehaviourClassVars {
  const char* cls;
  std::vector<const char*> numbers;
  std::vector<const char*> texts;
};

// Picked by a byte modulo the number of entries, so adding or moving an entry changes what a
// stored input does. The numbered rock and tech names skip some indices to make the gaps.
const BehaviourClassVars kFuzzedClasses[] = {
    {"qw.KeySpawner", {"key_pos"}, {}},
    {"qw.PortalSpawner", {}, {"portal_type"}},
    {"qw.TechSpawner", {}, {"tech_type", "broken_tech_type", "broken_tech_type_0", "broken_tech_type_1", "broken_tech_type_3"}},
    {"qw.TechBase01", {"floating_height", "floating_period", "floating_offset", "rotation_speed"}, {}},
    {"qw.TechBase02",
     {"y0", "layer_height", "orbit_radius", "orbit_period", "float_period", "float_offset", "spin_speed_x", "spin_speed_z"},
     {}},
    {"qw.ShardFall", {"penetration", "pos_deviation", "fall_duration", "threshold_distance"}, {"fx_type"}},
    {"qw.RollingStone", {"activation_distance", "impulse", "height"}, {}},
    {"qw.RockLauncher",
     {"activation_time", "rock_count", "rock_interval", "rock_back_offset", "impulse", "rock_dir_deviation"},
     {"rock_type_0", "rock_type_2", "rock_type_7"}},
    {"qw.Golem", {"walk_speed", "attack_distance"}, {}},
    {"qw.Dolem", {"activation_time", "descend_duration", "height", "descent_range"}, {}},
    {"qw.Demon19", {"activation_time", "descend_duration", "cutoff_distance", "lockon_speed_k"}, {}},
    {"qw.Bot", {"velocity", "velocity_deviation", "activation_time"}, {}},
    {"qw.Drift", {"velocity", "velocity_deviation", "axis_x", "axis_y", "axis_z"}, {}},
    {"qw.Bog", {"activation_time", "fire_rate"}, {}},
    {"qw.BogTurret", {"activation_time", "fire_rate"}, {}},
    {"qw.BogBase", {"fire_rate"}, {}},
    {"qw.Turret", {"range", "projectile_count", "projectile_interval", "projectile_delay"},
     {"projectile_type", "launch_fx_type"}},
    {"qw.FadeOut", {"fadeout_duration"}, {}},
    {"qw.RandomSkeletalPose", {}, {"pose_0", "pose_3", "pose_7"}},
};

// Names the text variables may take: prototypes that exist, with and without parts, and ones that do not.
const char* const kFuzzTypes[] = {"T", "Rock", "Key", "Fx", "", "nothing-like-it", "Portal", "Missile0"};

// The world the runs share: harness, kit with one prefab, and a level made from it. It is built
// once per process because loading it for each input would be slow.
struct FuzzBehaviours {
  std::unique_ptr<support::PlayHarness> play;
  std::unique_ptr<support::CourseKit> kit;
  std::unique_ptr<Level> level;

  static void prototype(const std::string& type, const std::string& body)
  {
    // A prototype that fails to register is a broken setup, not a finding about the input, so it
    // stops the program at the start.
    if (!support::CourseKit::add_prototype(type, body)) std::abort();
  }

  FuzzBehaviours()
  {
    support::enter_play_folder("fuzz-behaviours");
    play = std::make_unique<support::PlayHarness>();
    kit = std::make_unique<support::CourseKit>("fuzz-behaviours-kit");
    support::KitPrefab p;
    p.name = "fb";
    p.depth = 60.0f;
    kit->add(p);
    if (!kit->load()) std::abort();
    level = support::make_level();
    // The level text is the kit's own prefab text followed by one section that uses the prefab
    // "fb", so the kit has to be loaded before this.
    support::load_level_text(kit->env_prefab_text() + "section { environment { prefab = fb } }", *level);
    game::Behaviour::reset_classes();
    qw::register_behaviours();
    const char* body = R"(part { type = "RigidBody" ; id = "rb" collision { group = "debris" ; mask = "*" ;
        shape { type = "Box" ; extent { x = 1 ; y = 1 ; z = 1 } } } body { mass = 1 } })";
    for (const char* t : {"T", "Fx", "rb.TechCube01", "rb-debris-01", "rb-debris-03", "rb-debris-05", "rb-debris-11",
                          "rb-debris-13", "rb-debris-15", "rb-debris-21", "rb-debris-23", "rb-debris-25",
                          "c1.GolemStep", "f1.SpireShot", "f1.BogSpire", "d5.spire"})
      prototype(t, "");
    prototype("Rock", body);
    prototype("Missile0", R"(part { type = "Projectile" ; id = "prj" })");
    prototype("f1.Bog", R"(part { type = "Behaviour" ; id = "brain" ; class_id = "qw.Bog" })");
    prototype("Key", R"(part { type = "Billboard" ; id = "bb" })");
    prototype("Portal", R"(part { type = "Collider" ; id = "portal" collision { group = "world" ; mask = "*" ;
        shape { type = "Box" ; extent { x = 1 ; y = 1 ; z = 1 } } } enter_event = "in" })");
    // Registered ahead of the loop below, whose qw.Demon19 prototype has a part of this class.
    game::Entity::register_part_class(vexil::EntityPart::Weapon::get_part_class());
    const std::string gun = R"(part { type = "vexil.Weapon" ; id = "gun" ; projectile_type = "Missile0" ;
        firing { auto_mode { available = true ; min_interval = 0.1 } } })";
    // Each class gets a prototype named "fz." and the class, such as "fz.qw.Bot", which is the
    // name the spawn loop builds again. The rolling stone gets a rigid body and qw.Demon19 a gun
    // in front of the behaviour part. The names are compared as std::string because comparing the
    // char pointers would compare addresses.
    for (const BehaviourClassVars& c : kFuzzedClasses)
      prototype(std::string("fz.") + c.cls, std::string(c.cls == std::string("qw.RollingStone") ? body : "") +
                                               (c.cls == std::string("qw.Demon19") ? gun : std::string()) +
                                               " part { type = \"Behaviour\" ; id = \"brain\" ; class_id = \"" + c.cls +
                                               "\" }");
  }
};

// Holds the pointer for the exit handler: atexit takes a plain function, so its lambda cannot
// capture anything.
FuzzBehaviours*& fuzz_behaviours()
{
  static FuzzBehaviours* made = nullptr;
  return made;
}

// Bytes taken one after another; zeros once they run out.
struct FuzzBytes {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // Three quarters of the first bytes give a small whole number: 10 followed by 5 gives 5 * (1 +
  // 2) = 15, and the range is -1024 to 1016. The others take four more bytes as a raw float, which
  // may be infinite, not a number or denormal.
  float number()
  {
    const uint8_t how = byte();
    if (how < 192) return float(int8_t(byte())) * float(1 + (how & 7)); // ordinary values, mostly
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
    float f;
    // Copying the bytes is the defined way to read a bit pattern as a float.
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 4096) return 0;
  dbg::set_assert_callback(&fuzz_behaviour_quiet_assert, nullptr);
  // Runs on the first accepted input only. The object is never deleted; the exit handler gives
  // back just the kit.
  static FuzzBehaviours* f = [] {
    FuzzBehaviours* made = new FuzzBehaviours;
    fuzz_behaviours() = made;
    // At exit the kit's records go back to their pools before the caches' own statics go. The harness
    // stays (still reachable): the part classes its teardown would update may be gone by then.
    std::atexit([] {
      // The game lets go of its sections before the kit that supplied them is destroyed.
      vexil::Game::instance().reset_sections();
      vexil::Game::instance().clear();
      fuzz_behaviours()->kit.reset();
    });
    return made;
  }();
  // Swallows the log for this one input.
  support::CaptureLog quiet;
  FuzzBytes in{data, size};

  // The keyword: up to 20 characters of any value (cut to the record's 14).
  char word[21] = {};
  // 0 to 20 characters, so the last of the 21 stays zero. Setting the low bit keeps a zero byte
  // from ending the word early.
  const uint32_t word_length = in.byte() % 21;
  for (uint32_t i = 0; i < word_length; ++i) word[i] = char(in.byte() | 1);
  qw::KeyWord::set(word);
  // Collects letters from the first half of the word only, so a run usually starts with the
  // keyword partly found.
  for (uint32_t i = 0; i < word_length / 2; ++i) qw::KeyWord::collect_letter(word[i]);
  qw::set_game_mode(int32_t(in.byte() % 5));
  // Behaviour state outlives a run; without the reset a result would depend on the inputs before
  // it.
  qw::reset_behaviour_state();

  vexil::Game& g = vexil::Game::instance();
  f->play->place_player(0, 10, 0);
  g.start(*f->level, 1);
  f->play->frame();
  qw::set_tracked_player(f->play->player);
  // Moves the player along z by speed times frame time and passes the new place on, so that
  // distance checks in the behaviours see someone coming.
  f->play->script = [](support::PlayHarness& h) {
    Vector3 p = h.player.translation();
    p.z += h.speed * h.dt;
    h.player.set_translation(p);
    qw::track_player(h.player, h.dt);
  };

  const uint32_t count = 1 + in.byte() % 24;
  for (uint32_t i = 0; i < count; ++i) {
    const BehaviourClassVars& c = kFuzzedClasses[in.byte() % std::size(kFuzzedClasses)];
    game::PropSet vars;
    // One byte decides whether a variable is set at all, so behaviours also run with some of them
    // missing. Once the input is used up the bytes are zero and nothing more is set.
    for (const char* n : c.numbers)
      if (in.byte() & 1) vars.set_float_by_name(n, in.number());
    for (const char* n : c.texts)
      if (in.byte() & 1) vars.set_string_by_name(n, kFuzzTypes[in.byte() % std::size(kFuzzTypes)]);
    game::SpawnParams params;
    params.type = FixedName((std::string("fz.") + c.cls).c_str());
    // x runs from -128 to 127, y from 0 to 39 and z from 20 to 275, which puts the spawns ahead of
    // the player's start at z = 0.
    params.xform = Matrix4::translation_matrix(Vector3(float(int8_t(in.byte())), float(in.byte() % 40), 20.0f + float(in.byte())));
    // Only a pointer is handed over, so vars has to live until the spawn call below is done.
    params.vars = &vars;
    game::Handle h;
    game::Entity::spawn_with_params(&h, params);
  }
  for (int i = 0; i < 200; ++i) f->play->frame();

  // The harness is used again for the next input, so this run's script and entities must not stay
  // behind in it.
  f->play->script = nullptr;
  f->play->forget();
  g.reset_sections();
  g.clear();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  return 0;
}
