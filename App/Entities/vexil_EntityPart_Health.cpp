/*
 * Holds each part's hit points, starting from the description's max_hp, and lowers or raises them
 * through one static call. Reaching zero sends a world event from inside that call, so a caller
 * must expect listeners to have run by the time it returns.
 */
#include "App/Entities/vexil_EntityPart_Health.h"

#include <cstdint>

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void vexil_EntityPart_Health::da_describe(da::TypeDesc& d)
{
  d.set_base(&game::PartBaseDesc::da_desc);
  d.add_int("max_hp", DA_OFFSET(vexil_EntityPart_Health, max_hp), 1);
}
#pragma GCC diagnostic pop

DA_DESCRIBE_TYPE(vexil_EntityPart_Health, "vexil_EntityPart_Health", "vexil.EntityPart.Health.Desc")

namespace vexil {
namespace EntityPart {

Health* Health::get_part_class()
{
  static Health c;
  return &c;
}

void Health::construct(HealthPart& p, const vexil_EntityPart_Health& d, const game::PartContext&)
{
  p._cfg = &d;
  p._hp = d.max_hp;
}

void Health::dump(game::Handle part, uint32_t indent)
{
  get_part_class()->with_part(part, 0, [indent](HealthPart& p) {
    Log::printf("%*sHP = %i / %i\n", int(indent), "", int(p._hp), int(p._cfg->max_hp));
    return 0;
  });
}

int32_t Health::damage(game::Handle part, int32_t amount)
{
  HealthPart* p = get_part_class()->get(part);
  if (!p) return 0;
  // In 64 bits, so a large heal or hit cannot wrap.
  int64_t left = int64_t(p->_hp) - int64_t(amount);
  // A hit of 10 on 3 points gives -7 and is held at 0.
  if (left < 0) left = 0;
  if (left > INT32_MAX) left = INT32_MAX;
  p->_hp = int32_t(left);
  // Looks at the result, not at the change: hitting a part already at 0 sends the event again.
  if (p->_hp != 0) return p->_hp;
  game::Event e(DepletedEvent);
  e.params.set_handle(calc_hash("part"), "part", part);
  // Listeners may destroy the part during this call, so p is not read after it and the 0 is
  // returned as a constant.
  game::World::instance()->send_event(e);
  return 0;
}

int32_t Health::hp(game::Handle part)
{
  return get_part_class()->with_part(part, int32_t(0), [](HealthPart& p) { return p._hp; });
}

} // namespace EntityPart
} // namespace vexil
