/*
 * Keeps the state the behaviour classes share and registers those classes with the engine. The
 * player record, the keyword and the two random generators each live in a function-local static,
 * so there is one of each for the whole module and it persists from level to level until it is set
 * again. A level start therefore needs set_tracked_player, reset_behaviour_state and KeyWord::set,
 * after which track_player refreshes the record each frame. The distance and time tests read that
 * record, and collect_letter works the keyword down until is_complete holds. The remaining
 * functions wrap entity lookups with fallbacks.
 */
#include "App/Entities/qw_Behaviours.h"

#include <cmath>
#include <cstring>
#include <new>

#include "App/Entities/qw_BehaviourClasses.h"
#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/qw_BehaviourState.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_Assert.h"
#include "Engine/Game/g_Entity.h"

namespace qw {

namespace {

// --- registration ---

template <class T>
game::Behaviour* create_behaviour()
{
  // When memory runs out this yields null instead of throwing, so whoever calls the create
  // function has to expect a null behaviour.
  return new (std::nothrow) T();
}

// Deletes through the base pointer, which relies on game::Behaviour having a virtual destructor.
void destroy_behaviour(game::Behaviour* b) { delete b; }

struct BehaviourClassRow {
  const char* name;
  game::Behaviour::CreateFn create;
};

// Row order is the index order of behaviour_class_name. A row too many fails to compile, but a row
// too few leaves a null name and create function that register_behaviours would pass on.
const BehaviourClassRow kBehaviourClasses[BehaviourClassCount] = {
    {"qw.KeySpawner", &create_behaviour<KeySpawner>},
    {"qw.PortalSpawner", &create_behaviour<PortalSpawner>},
    {"qw.TechSpawner", &create_behaviour<TechSpawner>},
    {"qw.FadeOut", &create_behaviour<FadeOut>},
    {"qw.TechBase01", &create_behaviour<TechBase01>},
    {"qw.TechBase02", &create_behaviour<TechBase02>},
    {"qw.ShardFall", &create_behaviour<ShardFall>},
    {"qw.RollingStone", &create_behaviour<RollingStone>},
    {"qw.RockLauncher", &create_behaviour<RockLauncher>},
    {"qw.Golem", &create_behaviour<Golem>},
    {"qw.Bot", &create_behaviour<Bot>},
    {"qw.Bog", &create_behaviour<Bog>},
    {"qw.BogBase", &create_behaviour<BogBase>},
    {"qw.Dolem", &create_behaviour<Dolem>},
    {"qw.Drift", &create_behaviour<Drift>},
    {"qw.Turret", &create_behaviour<Turret>},
    {"qw.RandomSkeletalPose", &create_behaviour<RandomSkeletalPose>},
    {"qw.Demon19", &create_behaviour<Demon19>},
    {"qw.BogTurret", &create_behaviour<BogTurret>},
};

// --- the player record ---

struct TrackedPlayer {
  Matrix4 xform;
  Vector3 velocity{0.0f, 0.0f, 0.0f};
  // False until reset_behaviour_state runs, which is the one place that sets it true.
  bool alive = false;
};

TrackedPlayer& tracked()
{
  static TrackedPlayer p;
  return p;
}

// --- the keyword ---

struct KeyWordRecord {
  char text[KeyWord::MaxKeyCount] = {};
  uint32_t key_count = 0;
  bool collected[KeyWord::MaxKeyCount] = {};
  // At most 14 distinct letters: a fixed list, nothing allocated per level.
  char to_spawn[KeyWord::MaxKeyCount] = {};
  // Entries of to_spawn at or past this count are leftovers and must not be read.
  uint32_t to_spawn_count = 0;
};

KeyWordRecord& key_word()
{
  static KeyWordRecord k;
  return k;
}

} // namespace

const char* behaviour_class_name(uint32_t index)
{
  // An index past the table gives an empty string, never null.
  return index < BehaviourClassCount ? kBehaviourClasses[index].name : "";
}

void register_behaviours()
{
  for (const BehaviourClassRow& row : kBehaviourClasses)
    game::Behaviour::register_class(row.name, row.create, &destroy_behaviour);
}

void set_tracked_player(const Matrix4& xform)
{
  // Writing the position directly keeps the jump to a new level's start from being measured as
  // speed. The alive flag is not touched here.
  tracked().xform = xform;
  tracked().velocity = Vector3(0.0f, 0.0f, 0.0f);
}

void track_player(const Matrix4& xform, float dt)
{
  TrackedPlayer& p = tracked();
  // The old position has to be read before the transform is overwritten, or the velocity would
  // always be zero.
  const Vector3 p0 = p.xform.translation();
  p.xform = xform;
  const Vector3 p1 = xform.translation();
  // Moving from z 10 to z 10.5 in 0.02 s gives 25 units per second.
  p.velocity = dt > 1e-6f ? Vector3((p1.x - p0.x) / dt, (p1.y - p0.y) / dt, (p1.z - p0.z) / dt) : Vector3(0, 0, 0);
}

void mark_player_dead() { tracked().alive = false; }

// Resets the counters and the alive flag but leaves the player's transform and velocity to
// set_tracked_player.
void reset_behaviour_state()
{
  BehaviourState& s = behaviour_state();
  s.tech_counter = 10;
  s.zone_counter = 0;
  s.zone_remembered = false;
  tracked().alive = true;
  Log::note(BehaviourChannel, "level state: tech counter %u, zone counter %u, the ship alive\n", s.tech_counter, s.zone_counter);
}

const Matrix4& tracked_player() { return tracked().xform; }
const Vector3& tracked_player_velocity() { return tracked().velocity; }
bool is_player_alive() { return tracked().alive; }

bool player_reaches_within(const Vector3& p, float seconds)
{
  const float vz = tracked().velocity.z;
  // The depth gap is taken without sign, so a point already behind the player can pass too. With a
  // gap of 50 and vz 25 the time is 2 s: seconds 3 passes, seconds 2 does not. A player not moving
  // forward never reaches anything, and that check also guards the division.
  return vz > 1e-6f && seconds > std::fabs(tracked().xform.translation().z - p.z) / vz;
}

float player_horizontal_distance(const Vector3& p)
{
  // Height is ignored: offsets of 3 in x and 4 in z give 5 whatever the y.
  const Vector3 q = tracked().xform.translation();
  const float dx = q.x - p.x, dz = q.z - p.z;
  return std::sqrt(dx * dx + dz * dz);
}

bool player_passed(const Vector3& p) { return tracked().xform.translation().z > p.z; }

BehaviourState& behaviour_state()
{
  static BehaviourState s;
  return s;
}

// Separate from generator B, so draws from one do not shift the sequence of the other.
Random& key_generator_a()
{
  static Random r;
  return r;
}

Random& key_generator_b()
{
  static Random r;
  return r;
}

// --- KeyWord ---

void KeyWord::set(const char* word)
{
  KeyWordRecord& k = key_word();
  if (!word) word = "";
  size_t n = std::strlen(word);
  if (n > MaxLetters) {
    // The level's text may hold 59 characters; the record holds 14 letters and the terminator.
    Log::warning(BehaviourChannel, "key word \"%s\" has %u letters: only the first %u are used\n", word,
                 uint32_t(n), MaxLetters);
    // Fourteen letters leave room for the terminator written at text[n].
    n = MaxLetters;
  }
  std::memcpy(k.text, word, n);
  k.text[n] = 0;
  k.key_count = uint32_t(n);
  // Emptied before the loop below, because is_letter_to_spawn searches this same list to skip
  // repeats. "LEVEL" ends up as five key positions and the letters L, E, V.
  k.to_spawn_count = 0;
  for (uint32_t i = 0; i < MaxKeyCount; ++i) k.collected[i] = false;
  for (uint32_t i = 0; i < k.key_count; ++i)
    if (!is_letter_to_spawn(k.text[i])) k.to_spawn[k.to_spawn_count++] = k.text[i];
}

bool KeyWord::collect_letter(char c)
{
  KeyWordRecord& k = key_word();
  // In "LEVEL", collecting L marks positions 0 and 4, drops L from the letters to spawn and
  // returns true; a second L returns false.
  bool any = false;
  for (uint32_t i = 0; i < k.key_count; ++i) {
    if (k.text[i] != c) continue;
    any = any || !k.collected[i];
    k.collected[i] = true;
  }
  for (uint32_t i = 0; i < k.to_spawn_count; ++i) {
    if (k.to_spawn[i] != c) continue;
    // The tail moves down over the removed letter, which keeps the order of first appearance; the
    // regions overlap, hence memmove.
    std::memmove(k.to_spawn + i, k.to_spawn + i + 1, k.to_spawn_count - i - 1);
    --k.to_spawn_count;
    break;
  }
  return any;
}

// A keyword without letters counts as complete at once, since both counts are zero.
bool KeyWord::is_complete() { return collected_count() == key_word().key_count; }

bool KeyWord::is_collected(uint32_t position)
{
  return position < key_word().key_count && key_word().collected[position];
}

const char* KeyWord::text() { return key_word().text; }
uint32_t KeyWord::key_count() { return key_word().key_count; }

uint32_t KeyWord::collected_count()
{
  uint32_t n = 0;
  for (uint32_t i = 0; i < key_word().key_count; ++i) n += key_word().collected[i];
  return n;
}

uint32_t KeyWord::letters_to_spawn_count() { return key_word().to_spawn_count; }

char KeyWord::letter_to_spawn(uint32_t index)
{
  // Past the end this asserts and, where asserts do not stop the program, returns the character 0.
  TASSERT_MSG(index < key_word().to_spawn_count, "i < _used");
  return index < key_word().to_spawn_count ? key_word().to_spawn[index] : 0;
}

bool KeyWord::is_letter_to_spawn(char c)
{
  const KeyWordRecord& k = key_word();
  for (uint32_t i = 0; i < k.to_spawn_count; ++i)
    if (k.to_spawn[i] == c) return true;
  return false;
}

// --- shared by the classes ---

float behaviour_number_var(game::Handle entity, const char* name, float fallback)
{
  float v = fallback;
  // On a failed lookup the fallback is returned whatever v holds by then.
  return game::Entity::get_number_var(entity, calc_hash(name), &v) ? v : fallback;
}

float behaviour_finite_var(game::Handle entity, const char* name, float fallback)
{
  const float v = behaviour_number_var(entity, name, fallback);
  // Catches NaN and both infinities; the fallback itself is not checked.
  if (std::isfinite(v)) return v;
  Log::warning(BehaviourChannel, "variable \"%s\" is %g: %g is used\n", name, v, fallback);
  return fallback;
}

int32_t behaviour_int_var(game::Handle entity, const char* name, int32_t fallback)
{
  uint32_t v = 0;
  // The stored value is unsigned, so 0xFFFFFFFF comes back as -1.
  return game::Entity::get_int_var(entity, calc_hash(name), &v) ? int32_t(v) : fallback;
}

const char* behaviour_string_var(game::Handle entity, const char* name)
{
  const char* text = nullptr;
  // Null means the variable was not found. The pointer is passed on without copying the text.
  return game::Entity::get_string_var(entity, calc_hash(name), &text) ? text : nullptr;
}

void behaviour_woke(const game::Behaviour& b, const Vector3& at)
{
  const Vector3 ship = tracked_player().translation();
  Log::note(BehaviourChannel, "%s woke at (%.0f, %.0f, %.0f), the ship at z %.0f\n", b.class_name(), double(at.x), double(at.y),
            double(at.z), double(ship.z));
}

Matrix4 behaviour_world_xform(game::Handle entity)
{
  Matrix4 m;
  game::Entity::get_world_xform(&m, entity);
  return m;
}

game::Handle behaviour_part_of_class(game::Handle entity, const char* part_class)
{
  // Starts invalid, so a search that writes nothing yields InvalidHandle.
  game::Handle p = game::InvalidHandle;
  game::Entity::find_part_by_class(&p, entity, FixedName(part_class));
  return p;
}

void behaviour_remove_self(game::Behaviour& b)
{
  game::Handle owner = game::InvalidHandle;
  // remove_part needs the owning entity as well as the part, so the owner is looked up from the
  // part first.
  game::Entity::from_part(&owner, b.part);
  game::Entity::remove_part(owner, b.part);
}

} // namespace qw
