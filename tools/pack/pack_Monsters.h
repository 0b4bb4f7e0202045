#pragma once
// The monsters, flyers and shooters of the course as content: box rigs (tools/pack/pack_BoxRig.h) for
// the golem (feet sockets "LFootGround" and "RFootGround"), the demon and the bog (bones "shot1" to
// "shot10"), their clips, the motion descriptions the behaviours play ("golem'walk" with its two steps,
// "golem'punch" with its swing and grind, "golem'idle", "demon19'descend", "demon19'idle", and the poses
// "pose'a" to "pose'd"), and the entity types that carry the behaviours and that they spawn.
#include <string>
#include <utility>
#include <vector>

#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_BoxRig.h"

namespace pack {

struct MonsterContent {
  // Per rig: its records (skeleton, meshes named "golem", "demon19", "bog").
  std::vector<BoxRigRecords> rigs;
  // Clip resource names ("golem.walk", ...) and clips.
  std::vector<std::pair<std::string, Animation2>> clips;
  // Configuration text of the motion descriptions.
  std::string motions;
  // Configuration text of the entity types ("entity { ... }" each); the demon's weapon is a
  // "vexil.Weapon" part in automatic fire every 0.2 s.
  std::string prototypes;
  // With the sounds asked for: mono "AudioBuffer" records ("golem.whoosh", a 400 Hz tone of 0.2 s, and
  // "golem.grind", 1200 Hz for 0.2 s) that the golem's "sfx.whoosh" and "sfx.grind" then name. Without,
  // the two parts name no buffer, so content loaded without an audio system stays quiet.
  std::vector<std::pair<std::string, std::string>> sounds;
};

// Empty rigs and clips with `what` set when a description does not parse (a fault of this generator).
MonsterContent generate_monster_content(std::string* what, bool with_sounds = false);

// The entity types' names, in the order of `prototypes`.
const std::vector<std::string>& monster_type_names();

} // namespace pack
