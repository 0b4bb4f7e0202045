/*
 * Registers one enum by name: the type first, then its items.
 */
#include "Effect/ps_Enums.h"

#include "Core/da_Enum.h"

namespace ps {

void register_enums()
{
  const char* const type = "Visualization.Effect.ParticleOrientation";
  // Without this return a second call would register the type and its items again.
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  da::Enum::register_item(type, 1, "Camera");
  da::Enum::register_item(type, 2, "Horizontal");
  da::Enum::register_item(type, 3, "Vertical");
  da::Enum::register_item(type, 4, "Velocity");
}

} // namespace ps
