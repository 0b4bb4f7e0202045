#pragma once
// A correction a camera controller applies after each sub-step: it may move the proposed position and
// orientation and says whether it did.
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"

namespace cam {

class Constraint {
public:
  virtual ~Constraint() = default;
  virtual bool apply(Vector3& pos, Quaternion& rot) = 0;
};

} // namespace cam
