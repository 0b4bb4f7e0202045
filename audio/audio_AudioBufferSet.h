#pragma once
// The sounds of one object grouped by meaning: per semantic (an impact, a pass-by) several
// interchangeable variants, each the name of an "AudioBuffer" resource. A user keeps a selection state
// per set and asks for a variant; the pick is random but avoids the last few, so repeated events do not
// sound alike.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "Core/core_Random.h"
#include "resources/rc_Resource.h"

class AudioBufferSet : public Resource {
public:
  static constexpr uint8_t Version = 1;
  static constexpr uint32_t MaxRecent = 4;

  struct Entry {
    const char* semantic;
    uint32_t key;
    uint32_t variant_count;
    const char** variants;
  };
  struct Selection {
    Random generator;
    uint32_t recent_count;
    int32_t recent[MaxRecent];
  };
  // One element per entry of the set it was made for, in the same order.
  struct State {
    Array<Selection> audio{&mem::std_mem()};
  };

  explicit AudioBufferSet(const char* name);
  ~AudioBufferSet() override;

  void dump(int detail) override;
  bool load(io::InStream& s) override;
  // Frees the entries and their variant lists.
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  uint32_t handle() const { return _handle; }
  uint32_t entry_count() const { return _audio.count(); }
  const Entry& entry(uint32_t i) const { return _audio[i]; }

  // The handle of the named set in the resource cache; 0 when there is none.
  static uint32_t find_set_handle(const char* name);
  static AudioBufferSet* from_handle(uint32_t handle);
  static State* create_state(const AudioBufferSet& set);
  static void destroy_state(State* s);
  // Seeds every element alike and keeps the recent picks.
  void reset_state(State* s) const;
  // The variant name chosen for the semantic, or null (logged) when the set has no such semantic.
  const char* pick(State* s, uint32_t key, const char* semantic) const;

  // The class pool, made and entered into the resource cache by the audio world.
  static void register_class();
  static void unregister_class();

private:
  uint32_t _handle = 0;
  NameTable _names{&mem::str_mem()};
  Array<Entry> _audio{&mem::tmp_mem()};
};
