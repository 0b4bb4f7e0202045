#pragma once
// The particle-system manager: the effect kinds (classes, each a name and a factory) and their presets
// (subclasses, each a description file parsed once), the pools of systems per class, and the reload
// of changed preset files while autoreload is on. Classes and presets are addressed by the calc_hash of
// their names.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/core_HashTab.h"
#include "Core/core_Matrix.h"

class DataTree;

namespace viz3 {
class ParticleSystem;
}

namespace ps {

using Factory = viz3::ParticleSystem* (*)();

class Manager {
public:
  static constexpr uint32_t MaxNameLength = 59;
  static constexpr float ReloadInterval = 2.5f;

  struct Subclass {
    uint32_t key = 0;
    FixedString<MaxNameLength> name;
    FixedString<255> path;
    int64_t file_time = 0;
    DataTree* tree = nullptr; // owned
  };
  struct ClassEntry {
    FixedString<MaxNameLength> name;
    HashTab<Subclass*>* subclasses = nullptr; // owned
  };
  struct ClassRecord {
    Factory factory = nullptr;
    uint32_t key = 0;
    char* name = nullptr; // from the string allocator
    Array<viz3::ParticleSystem*>* instances = nullptr;
    Array<uint8_t>* in_use = nullptr;
  };

  // Made at the first call; never freed (pooled systems may be reached while statics are torn down).
  static Manager* instance();

  // A name registered already is ignored without a word: the first factory stays.
  void register_class(Factory factory, const char* name);
  // The description file is read through the archive file system and parsed once; an unknown class
  // or a preset of that name already there is reported, an unreadable file leaves it unregistered.
  void register_subclass(const char* class_name, const char* subclass_name, const char* path);
  // A system of the class configured by the preset and placed by the transform, inactive; null (with
  // the error) for an unknown class or preset, or when the factory gave nothing.
  viz3::ParticleSystem* spawn(uint32_t class_key, uint32_t subclass_key, const Matrix4& transform);
  // dt in seconds: pool housekeeping, then the reload check every 2.5 s while autoreload is on.
  void update(float dt);

  uint32_t class_count() const { return _class_list.count(); }
  const ClassRecord* find_class(uint32_t class_key) const;
  const Subclass* find_subclass(uint32_t class_key, uint32_t subclass_key) const;
  float reload_countdown() const { return _reload_countdown; }

private:
  Manager();
  void reload_changed();

  HashTab<ClassEntry*> _classes;
  Array<ClassRecord> _class_list;
  float _reload_interval = ReloadInterval;
  float _reload_countdown = 0.0f;
};

// The particle module's start-up: the node statics (the default camera) and the orientation enum.
void init();

} // namespace ps
