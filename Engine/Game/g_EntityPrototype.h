#pragma once
// Entity prototypes: named entity types read from configuration (parts with their class descriptions,
// tags, variables, lifetime, spawn event), kept in a fixed table by type hash for the whole run.
// Files read through the package archive are watched and re-read when they change.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_DateTime.h"
#include "Core/core_FixedHashTab.h"
#include "Core/core_FixedName.h"
#include "Core/core_PathName.h"
#include "Core/da_TagSet.h"
#include "Engine/Game/g_PropSet.h"

namespace game {

constexpr const char* EntityTagSet = "game.Entity.Tags";
constexpr const char* EmptyPrototypeName = "__Empty";

struct PrototypePart {
  FixedName part_class;
  FixedName id;
  int32_t desc_uid = -1;
};

struct EntityPrototype {
  static constexpr uint32_t MaxParts = 24;

  EntityPrototype();

  FixedName type;
  uint32_t part_count = 0;
  PrototypePart parts[MaxParts];
  da::TagSetValue tags;
  PropSet vars;
  float life_duration = 0.0f;
  FixedName spawn_event;
};

using PrototypeTable = FixedHashTab<EntityPrototype, 1024>;

struct WatchedFile {
  PathName path;
  DateTime last_write;
};

PrototypeTable& prototype_table();
// The prototype of a type hash, or null.
const EntityPrototype* find_prototype(uint32_t type_hash);
// Enters (or replaces) "__Empty": no parts, tags, variables, lifetime or spawn event.
void enter_empty_prototype();

const Array<WatchedFile>& watched_prototype_files();
// Seconds of frame time until the next look at the watched files.
float prototype_check_countdown();

// Forgets every prototype and watched file; for tools and tests.
void reset_prototypes();

} // namespace game
