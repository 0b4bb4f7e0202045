#pragma once
// The content library's test ship loaded for the game's tests and benchmarks: its mesh, skeleton and
// clips in a package of their own, its motion descriptions in the keyframed-motion registry, and the
// player-control and trail classes registered with the entity system (which the play harness has set
// up). Prototypes of ships are added one type per spawn.
#include <cstdint>
#include <string>

#include "Core/core_Vector.h"
#include "Engine/Game/g_Handle.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"

namespace support {

class ShipContent {
public:
  ShipContent() = default;
  ~ShipContent() { unload(); }
  ShipContent(const ShipContent&) = delete;
  ShipContent& operator=(const ShipContent&) = delete;

  bool load();
  // The motions and the package go; parts playing them must be gone first.
  void unload();

  // A ship of a new prototype (the player control with the members, and a trail) at the place; the
  // entity, and its control part in *ctrl.
  game::Handle spawn(const std::string& ctrl_members, const Vector3& at, game::Handle* ctrl);

private:
  TestPackage _package{"ship"};
  TempDir _motions;
  bool _loaded = false;
  uint32_t _types = 0;
};

} // namespace support
