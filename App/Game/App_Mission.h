#pragma once
// The mission stage (stage 3): a level from its start to its end. The mission's own work comes with the
// mission; until then it is entered and left like any stage.
#include "Core/core_Stage.h"

namespace qw {

class App_Mission : public Stage {
public:
  void enter() override;
  void leave() override;
};

} // namespace qw
