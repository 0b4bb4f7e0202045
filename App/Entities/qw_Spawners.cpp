// The key, portal and tech spawners: markers that put the real object in their place at their first update.
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Entities/qw_BehaviourClasses.h"
#include "App/Entities/qw_BehaviourState.h"
#include "Core/core_Color.h"
#include "Core/core_FixedString.h"
#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Game/g_EntityPart_Collider.h"
#include "Engine/Game/g_EntityPart_ParticleSystem.h"

namespace qw {

namespace {

constexpr int32_t KeyZoneMode = 3;
// A decoy redraws while it hits a letter still to spawn, this many draws at most.
constexpr uint32_t DecoyDraws = 11;

bool is_key_zone_mode() { return get_game_mode() == KeyZoneMode; }

// Filled by set_key_light_setters. KeySpawner::update tests each pointer before calling it, so a
// setter left null only skips its part of the lighting.
KeyLightSetters g_key_light;

Random& tech_spawner_random()
{
  static Random r;
  return r;
}

// Draws from key_generator_b only, while the real-or-decoy choice in KeySpawner::update uses
// key_generator_a, so the redraws here never shift that choice.
char draw_key_letter(bool real, bool zone)
{
  Random& b = key_generator_b();
  const uint32_t left = KeyWord::letters_to_spawn_count();
  // Tested before the real case because the zone rule in KeySpawner::update can force a real key
  // when no letter is left; the index draw below then never runs on a count of 0.
  if (left == 0) return char('a' + b.rand(25));
  if (real) {
    int32_t i = b.rand(int32_t(left));
    // Zone mode avoids letters at collected keyword positions, as far as eleven redraws go.
    for (uint32_t k = 0; zone && k < DecoyDraws && uint32_t(i) < KeyWord::key_count() && KeyWord::is_collected(uint32_t(i)); ++k)
      i = b.rand(int32_t(left));
    return KeyWord::letter_to_spawn(uint32_t(i));
  }
  char c = 'a';
  for (uint32_t k = 0; k < DecoyDraws; ++k) {
    c = char('a' + b.rand(25));
    if (!KeyWord::is_letter_to_spawn(c)) break;
  }
  // If all eleven draws hit a letter still to spawn, the last one is returned anyway, so the loop
  // is bounded but a decoy can carry a needed letter.
  return c;
}

} // namespace

// --- key spawner ---

void KeySpawner::spawn(game::Handle e)
{
  entity = e;
  armed = true;
}

void set_key_light_setters(const KeyLightSetters& setters) { g_key_light = setters; }

// Works once: armed is cleared first, so another call before the behaviour is gone spawns no
// second key. It ends with behaviour_remove_self, where the portal and tech spawners call
// Entity::destroy on their marker.
void KeySpawner::update(float)
{
  if (!armed) return;
  armed = false;
  const bool zone = is_key_zone_mode();
  // With no letter left to spawn, the count test ends the expression early and key_generator_a is
  // not advanced.
  bool real = KeyWord::letters_to_spawn_count() > 0 && key_generator_a().chance(0.5f);
  if (zone) {
    BehaviourState& s = behaviour_state();
    // Zone keys run in groups of three over the shared state, so the group spans all key spawners.
    // The counter goes 1, 2, 0; the second key overwrites what the first one remembered, and the
    // third becomes real if that second draw was a decoy.
    const uint32_t c = s.zone_counter + 1;
    if (c < 3) {
      s.zone_counter = c;
      s.zone_remembered = real;
    } else {
      s.zone_counter = 0;
      if (!s.zone_remembered) real = true;
    }
  }
  const char letter = draw_key_letter(real, zone);

  Matrix4 at;
  // Only the position is taken from the marker, so its rotation and scale do not reach the key.
  Vector3 p = behaviour_world_xform(entity).translation();
  p.y += behaviour_number_var(entity, "key_pos", 50.0f);
  at.set_translation(p);
  game::Handle key = game::InvalidHandle;
  game::Entity::spawn(&key, FixedName("Key"), at);
  const game::Handle bb = behaviour_part_of_class(key, "Billboard");
  const game::Handle light = behaviour_part_of_class(key, "qw.OmniLight");
  FixedString<27> text;
  game::Entity::set_string_var(key, calc_hash("key"), text.format("%c", letter));
  TASSERT_MSG(bb != game::InvalidHandle, "bb.is_valid()");
  // The image name is built from the letter: 'q' gives "celestial.q".
  game::EntityPart::Billboard::set_image(bb, text.format("celestial.%c", letter));
  if (zone) {
    // In zone mode the tint and the light strength (0.4 against 0.2) tell a real key from a decoy.
    game::EntityPart::Billboard::set_color(
        bb, real ? Color(252.0f / 255.0f, 188.0f / 255.0f, 154.0f / 255.0f, 1.0f)
                 : Color(207.0f / 255.0f, 165.0f / 255.0f, 189.0f / 255.0f, 1.0f));
    if (light != game::InvalidHandle && g_key_light.set_radius && g_key_light.set_intensity) {
      g_key_light.set_radius(light, 15.0f);
      g_key_light.set_intensity(light, real ? 0.4f : 0.2f);
    }
  } else if (!std::strchr(KeyWord::text(), letter)) {
    // Outside zone mode the test is on the letter, not on real: a decoy whose letter occurs in the
    // keyword keeps its normal look.
    game::EntityPart::Billboard::set_color(bb, Color(1.0f, 0.5f, 0.6f, 1.0f));
    if (light != game::InvalidHandle && g_key_light.set_color)
      g_key_light.set_color(light, 222.0f / 255.0f, 31.0f / 255.0f, 111.0f / 255.0f, 1.0f);
  }
  behaviour_remove_self(*this);
}

// --- portal spawner ---

void PortalSpawner::spawn(game::Handle e)
{
  entity = e;
  armed = true;
}

// The keyword is checked once, at the first update. Outside zone mode an incomplete keyword means
// that the marker is destroyed and no portal appears.
void PortalSpawner::update(float)
{
  if (!armed) return;
  armed = false;
  const bool complete = KeyWord::collected_count() == KeyWord::key_count();
  const bool zone = is_key_zone_mode();
  if (complete || zone) {
    const char* pt = behaviour_string_var(entity, "portal_type");
    TASSERT_MSG(pt && *pt, "!IsEmptyString(pt)");
    game::Handle portal = game::InvalidHandle;
    game::Entity::spawn(&portal, FixedName(pt ? pt : ""), behaviour_world_xform(entity));
    if (zone && !complete) {
      // Inactive until the mission sees the keyword complete.
      const uint32_t particles = FixedName("ParticleSystem").hash();
      // Goes through all parts by class hash, since a portal may have more than one particle
      // system and each must be dimmed.
      for (uint32_t i = 0; i < game::Entity::part_count(portal); ++i) {
        if (game::Entity::part_class_at(portal, i) != particles) continue;
        game::Handle p = game::InvalidHandle;
        game::EntityPart::ParticleSystem::set_intensity(game::Entity::part_at(&p, portal, i), 0.0f);
      }
      game::Handle gate = game::InvalidHandle;
      game::Entity::find_part(&gate, portal, FixedName("portal"));
      if (gate != game::InvalidHandle) game::EntityPart::Collider::set_enabled(gate, false);
    }
  }
  game::Entity::destroy(entity);
}

// --- tech spawner ---

void TechSpawner::spawn(game::Handle e)
{
  armed = true;
  entity = e;
  tech_type = behaviour_string_var(e, "tech_type");
  TASSERT_MSG(tech_type, "_tech_type");
  broken_type = behaviour_string_var(e, "broken_tech_type");
  const char* alternatives[8];
  uint32_t count = 0;
  FixedString<27> name;
  // Reads broken_tech_type_0, _1 and so on up to the first gap, eight at most: with _0, _1 and _3
  // set, _3 is never read.
  while (count < 8) {
    const char* t = behaviour_string_var(e, name.format("broken_tech_type_%u", count));
    if (!t) break;
    alternatives[count++] = t;
  }
  // With no numbered variable the plain broken_tech_type stays; it may be null, which update turns
  // into an empty name.
  if (count) broken_type = alternatives[tech_spawner_random().rand(int32_t(count))];
}

// The counter is in the shared state, so the kinds alternate across all tech spawners in the order
// of their first updates: the counter at 0 gives a broken one and becomes 1, the next gives the
// tech_type and resets it to 0.
void TechSpawner::update(float)
{
  if (!armed) return;
  armed = false;
  BehaviourState& s = behaviour_state();
  const uint32_t c = s.tech_counter + 1;
  const char* type;
  if (c <= 1) {
    s.tech_counter = c;
    type = broken_type;
  } else {
    s.tech_counter = 0;
    type = tech_type;
  }
  game::Handle spawned = game::InvalidHandle;
  game::Entity::spawn(&spawned, FixedName(type ? type : ""), behaviour_world_xform(entity));
  game::Entity::destroy(entity);
}

} // namespace qw
