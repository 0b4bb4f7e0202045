#pragma once
// The main-menu stage (stage 2): the menu's music and background, and later its screens.
#include <cstdint>

#include "Core/core_Stage.h"

namespace qw {

class App_MainMenu : public Stage {
public:
  void enter() override;
  void leave() override;
  void update(int32_t elapsed_ms) override;
  void draw() override;

  uint32_t frames_drawn() const { return _frames; }

private:
  uint32_t _frames = 0;
};

} // namespace qw
