#pragma once
// The entity part that gives an entity a positional sound: a 3-D sound node hung at the entity's origin.
// Its buffer is one AudioBuffer name, one picked at random from a list, or (for sound sets) chosen later
// by meaning from an AudioBufferSet through a selection state that parts may share by a cookie name.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Core/core_HashTab.h"
#include "Core/core_Random.h"
#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"
#include "audio/a_Sound3D.h"
#include "audio/audio_AudioBufferSet.h"

namespace game {

// "game.EntityPart.Sound3D.Desc" ("part_Sound3D"). The base members are read but not applied: the sound
// always sits at the entity's origin.
struct Sound3DPartDesc : PartBaseDesc {
  FixedName audio_set;
  FixedName audio_set_cookie;
  FixedName rc_name;
  da::String256 rc_name_list;
  bool auto_play = false;
  bool is_looped = false;
  bool is_static = false;
  float initial_volume = 1.0f;
  float min_distance = 1.0f;
  float max_distance = 2000.0f;
  DA_DESCRIBED(Sound3DPartDesc);
};

struct Sound3DPart {
  static constexpr uint8_t FlagOwnsSelection = 1u << 0;
  static constexpr uint8_t FlagStopping = 1u << 1;

  a_Sound3D sound;
  uint32_t set_handle = 0;
  // The cookie hash of a shared selection (0 for none or an own one): the share is counted per part.
  uint32_t cookie = 0;
  AudioBufferSet::State* selection = nullptr;
  bool looped = false;
  uint8_t flags = 0;

  bool owns_selection() const { return (flags & FlagOwnsSelection) != 0; }
  bool stopping() const { return (flags & FlagStopping) != 0; }
};

// The most names a list Desc picks from; later ones are ignored.
constexpr uint32_t SoundNameListMax = 32;
// Splits a name list at ',' and ';' (blanks before a name skipped) into at most SoundNameListMax names
// held in buf; returns the count.
uint32_t split_sound_names(const char* list, char* buf, size_t buf_size, char** names);

namespace EntityPart {

class Sound3D final : public PartClassImpl<Sound3D, Sound3DPart, Sound3DPartDesc, otSound3D> {
public:
  // A selection state shared by every part naming its cookie; it fits only the set it was made for.
  struct SharedSelection {
    AudioBufferSet::State* state;
    uint32_t set_handle;
    uint32_t users;
  };

  Sound3D();
  ~Sound3D() override;
  static Sound3D* get_class();

  void construct(Sound3DPart& p, const Sound3DPartDesc& d, const PartContext& ctx);
  void teardown(Sound3DPart& p, Handle part, viz3::Scene* scene);
  // The stop watch: a sound whose fade-out has finished is stopped.
  void update(float dt) override;
  // Frees the shared selection states; refused with a warning while a part still holds one.
  void release_shared() override;
  void dump(Handle, uint32_t) override {}

  static bool play(Handle part, float fade_in);
  // Plays a stopped sound; a sound fading out comes back; a playing one is left alone.
  static void ensure_playing(Handle part, float fade_in);
  static void stop(Handle part, float fade_out);
  static void set_volume(Handle part, float volume);
  static void set_pitch(Handle part, float pitch);
  // For parts with an audio set: a variant of that meaning becomes the sound's buffer (the sound stops).
  static void select_sound(Handle part, const FixedName* semantic);
  // The part's sound (null for no part), for inspection.
  static a_Sound3D* sound(Handle part);
  static AudioBufferSet::State* selection(Handle part);

  uint32_t shared_count() const { return _cookies.used_count(); }

private:
  AudioBufferSet::State* shared_selection(const Sound3DPartDesc& d, Sound3DPart& p, bool* foreign);

  HashTab<SharedSelection> _cookies;
  Random _names_random;
};

} // namespace EntityPart
} // namespace game
