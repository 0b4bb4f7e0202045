/*
 * Small helpers for spawning and sound, and the timed values a mission ticks with its frame time.
 * Blinker turns a value into a blink rate, Wobble runs a series of random swings, and ProximityFx
 * keeps one entity with its sound part alive between place calls. Handles are checked before use
 * because an entity may be gone by the next frame.
 */
#include "App/Game/qw_MissionParts.h"

#include "Core/core_Matrix.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Sound3D.h"
#include "audio/a_Sound.h"

namespace qw {

game::Handle spawn_known(const char* type, const Matrix4& xform)
{
  game::Handle h = NoHandle;
  if (game::Entity::has_prototype(type)) game::Entity::spawn(&h, FixedName(type), xform);
  return h;
}

game::Handle spawn_attached(const char* type, game::Handle parent)
{
  // An unknown type leaves nothing to attach. With no parent the entity still spawns and simply
  // stays free.
  const game::Handle h = spawn_known(type, Matrix4());
  if (h != NoHandle && parent != NoHandle) game::Entity::attach(parent, h);
  return h;
}

uint32_t play_sound_2d(const char* name, float volume, float pitch, bool looped)
{
  a_Sound::PlayRequest r;
  r.name = name;
  r.volume = volume;
  r.pitch = pitch;
  r.flags = looped ? 1 : 0;
  return a_Sound::play(r);
}

game::Handle find_sound_part(game::Handle entity, const char* id)
{
  game::Handle part = NoHandle;
  // The validity test comes before the part lookup, so a stale handle yields NoHandle.
  if (entity == NoHandle || !game::Entity::is_valid(entity)) return NoHandle;
  game::Entity::find_part(&part, entity, FixedName(id));
  return part != NoHandle && game::handle_type(part) == game::otSound3D ? part : NoHandle;
}

void Blinker::set_level(float value, float low, float high)
{
  if (value < low) value = low;
  if (value > high) value = high;
  const float span = high - low;
  // An empty range counts as fully critical. For low 0, high 50 and value 10, e is 0.2 and level
  // 0.8; periods of 1.0 mild and 0.2 critical then give 0.36. The countdown is left alone, so
  // calling this every frame does not disturb the rhythm.
  const float e = span > 0.0f ? (value - low) / span : 0.0f;
  level = 1.0f - e;
  if (level < 0.0f) level = 0.0f;
  if (level > 1.0f) level = 1.0f;
  period = mild_period + (critical_period - mild_period) * level;
  lit_duration = 0.8f * period;
  active = true;
}

bool Blinker::tick(float dt)
{
  if (!active) return false;
  bool started = false;
  countdown -= dt;
  if (countdown < 0.0f) {
    if (!lit) lit = true, lit_time = 0.0f;
    // Adding the period instead of setting it carries the overshoot over. At most one blink starts
    // per call.
    countdown += period;
    started = true;
  } else if (lit) {
    lit_time += dt;
    if (lit_time > lit_duration) lit = false, lit_time = 0.0f;
  }
  return started;
}

// Keeps the countdown, whereas reset zeroes it so that the first tick after activation blinks at
// once.
void Blinker::stop() { active = lit = false, lit_time = 0.0f, level = 0.0f; }

void Blinker::reset() { active = lit = false, countdown = 0.0f; }

namespace {

// Clamps t to 0..1; an unknown easing value falls through to linear.
float wobble_ease(int32_t easing, float t)
{
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  if (easing == Wobble::Smooth) return t * t * (3.0f - 2.0f * t);
  if (easing == Wobble::Smoother) return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
  return t;
}

} // namespace

bool Wobble::advance(float dt)
{
  // Endless swings need a non-zero count too, as this test comes first.
  if (count == 0) return true;
  const float e = elapsed + dt;
  if (e < duration) {
    elapsed = e;
    const float t = e / duration;
    // Out during the first half, back during the second: at t 0.25 a linear swing stands at half
    // its amplitude.
    value = t < 0.5f ? amplitude * wobble_ease(easing, 2.0f * t) : amplitude * (1.0f - wobble_ease(easing, 2.0f * t - 1.0f));
    return false;
  }
  value = 0.0f;
  if (!endless && --count == 0) return true;
  // Uses the old duration, so it has to run before the new one is drawn.
  elapsed = e - duration;
  sign = !sign;
  duration = random.range(duration_min, duration_max);
  amplitude = random.range(amplitude_min, amplitude_max);
  if (!sign) amplitude = -amplitude;
  return false;
}

void ProximityFx::update(float dt)
{
  if (fading) {
    fade_countdown -= dt;
    if (fade_countdown < -1e-6f) fading = false;
  }
  if (entity != NoHandle && !game::Entity::is_valid(entity)) entity = sound = particles = NoHandle;
  if (stopping) {
    stop_countdown -= dt;
    // If both countdowns land exactly on zero, fading is still set here and the short 0.1 stop
    // applies.
    if (stop_countdown < 1e-6f) {
      // An aborted channel (still fading) cuts its sound short; an ended run lets it die away.
      if (sound != NoHandle) game::EntityPart::Sound3D::stop(sound, fading ? 0.1f : 0.3f);
      stopping = false;
    }
  }
}

void ProximityFx::place(const Vector3& position)
{
  if (entity != NoHandle && !game::Entity::is_valid(entity)) entity = sound = NoHandle;
  const Matrix4 at = Matrix4::translation_matrix(position);
  if (entity == NoHandle) {
    entity = spawn_known("Proximity", at);
    sound = find_sound_part(entity, "sfx");
    // A fresh entity starts without the old channel's fade, so its sound plays right away.
    fading = stopping = false;
  } else {
    game::Entity::set_xform(entity, at);
  }
  if (!fading) {
    if (sound != NoHandle) game::EntityPart::Sound3D::ensure_playing(sound, 0.1f);
    stopping = false;
  }
}

void ProximityFx::release()
{
  // Destroys only an entity that still exists, then forgets the handles either way.
  if (entity != NoHandle && game::Entity::is_valid(entity)) game::Entity::destroy(entity);
  entity = sound = particles = NoHandle;
  fading = stopping = false;
}

} // namespace qw
