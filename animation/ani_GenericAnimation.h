#pragma once
// Generic animations: named sets of keyframe channels read from channel-set files (root node
// "channel_set"), matched by name to float values of whoever plays them. All loaded animations live in
// one global table keyed by name hash, which the animation module makes and destroys.
#include <cstdint>
#include <memory>

#include "Core/core_FixedName.h"
#include "Core/core_FixedString.h"
#include "animation/ani_Channel.h"

namespace ani2 {

class GenericAnimation {
public:
  static constexpr uint32_t TableSize = 1024;
  static constexpr uint32_t ShortNameLength = 11;

  GenericAnimation() = default;
  ~GenericAnimation() = default;
  GenericAnimation(const GenericAnimation&) = delete;
  GenericAnimation& operator=(const GenericAnimation&) = delete;

  // Loads every file matching the pattern (file-system slot 3) and enters each under its own name.
  static void cache_all(const char* pattern);
  // The same files read again: an animation entered under its name already is re-read in place (its
  // players see the new generation), a new one is entered.
  static void recache_all(const char* pattern);
  // The animation entered under the name's hash, else the file of that name loaded and entered.
  static GenericAnimation* find(const char* name);
  static GenericAnimation* find_hash(uint32_t hash);
  static void create_table();
  static void destroy_all();
  static bool table_exists();
  static uint32_t table_count();

  // Reads one channel-set file, replacing what the animation held.
  bool load(const char* path);

  uint32_t channel_count() const { return _channel_count; }
  const Channel& channel(uint32_t i) const { return _channel[i]; }
  const char* channel_name(uint32_t i) const { return _channel_name[i].c_str(); }
  const FixedName& name() const { return _name; }
  // Unique over all animations and loads, so that players notice their channels were replaced.
  uint32_t generation() const { return _generation; }

private:
  static void cache_files(const char* pattern, bool reread);
  void release();

  uint32_t _channel_count = 0;
  std::unique_ptr<FixedString<ShortNameLength>[]> _channel_name;
  std::unique_ptr<Channel[]> _channel;
  FixedName _name;
  uint32_t _generation = 0;
};

// One binding of a channel, by its short name, to value slots of a player.
struct ParamBinding {
  const char* name;
  uint32_t slot;
  uint32_t count; // 1 to 4
  float init[4];
};

class GenericAnimationPlayer {
public:
  static constexpr uint32_t MaxSize = 32;

  struct Values {
    uint32_t count = 0;
    float value[MaxSize] = {};
    float operator[](uint32_t i) const { return value[i]; }
  };

  GenericAnimationPlayer() = default;
  GenericAnimationPlayer(const GenericAnimationPlayer&) = delete;
  GenericAnimationPlayer& operator=(const GenericAnimationPlayer&) = delete;

  bool set_data(const char* name);
  // More than MaxSize values in all, a count outside 1..4 or a slot past the values is refused with
  // an error, and nothing is bound.
  bool bind(uint32_t count, const ParamBinding* bindings);
  void rewind();
  void set_looped(bool on) { _flags = on ? uint8_t(_flags | FlagLooped) : uint8_t(_flags & ~FlagLooped); }
  bool looped() const { return (_flags & FlagLooped) != 0; }
  void update(float dt);
  void reset();

  bool bound() const { return _data_hash != 0; }
  float time() const { return _time; }
  float duration() const { return _duration; }
  // The bound animation's name; null when unbound or when that animation is gone or was reloaded.
  const FixedName* data_name() const { return current() ? _data_name : nullptr; }

  Values values;

private:
  enum : uint8_t { FlagLooped = 1 };
  struct PlayState {
    uint32_t channel = 0;
    Channel::State state;
    uint32_t slot = 0;
    uint32_t count = 0;
    float init[4] = {0, 0, 0, 0};
  };

  // The animation, when it is still in the table with the channels the play states were made for.
  const GenericAnimation* current() const;
  void write_values(const GenericAnimation& anim, const PlayState& p);

  uint32_t _data_hash = 0;
  std::unique_ptr<PlayState[]> _chan;
  uint32_t _chan_count = 0;
  uint8_t _flags = 0;
  float _time = 0.0f;
  float _duration = 0.0f;
  const FixedName* _data_name = nullptr;
  uint32_t _generation = 0;
};

} // namespace ani2
