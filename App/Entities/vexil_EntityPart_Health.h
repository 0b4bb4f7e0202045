#pragma once
// The health part "vexil.Health": hit points that damage lowers to no less than zero. Every damaging call
// that leaves them at zero tells the world's listeners at once ("vexil.HPDepleted"), so they react within
// the call. No per-frame work, no query.
#include <cstdint>

#include "Core/da_Serializable.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Game/g_EntityPart_Base.h"

// "vexil.EntityPart.Health.Desc" (`vexil_EntityPart_Health`).
struct vexil_EntityPart_Health : game::PartBaseDesc {
  int32_t max_hp = 1; // hit points of a new part
  DA_DESCRIBED(vexil_EntityPart_Health);
};

namespace vexil {

struct HealthPart {
  const vexil_EntityPart_Health* _cfg = nullptr;
  int32_t _hp = 0; // never below 0
};

namespace EntityPart {

class Health final : public game::PartClassImpl<Health, HealthPart, vexil_EntityPart_Health, 0xC9> {
public:
  static constexpr const char* TypeName = "vexil.Health";
  static constexpr const char* DepletedEvent = "vexil.HPDepleted";

  Health() : PartClassImpl(TypeName) {}
  static Health* get_part_class();

  void construct(HealthPart& p, const vexil_EntityPart_Health& d, const game::PartContext& ctx);
  void dump(game::Handle part, uint32_t indent) override;

  // The hit points left. The subtraction saturates at the 32-bit limits; a negative amount heals without
  // a cap. A result of 0 sends "vexil.HPDepleted" (property "part": this part's handle) before returning.
  // 0 for a dead handle, with no event.
  static int32_t damage(game::Handle part, int32_t amount);
  // The current hit points; 0 for a dead handle.
  static int32_t hp(game::Handle part);
};

} // namespace EntityPart
} // namespace vexil
