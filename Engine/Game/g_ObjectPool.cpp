/*
 * Logs an allocation refused for lack of entries, capacity 0 included.
 */
#include "Engine/Game/g_ObjectPool.h"

namespace game::pool_detail {

void report_full(uint32_t capacity, uint32_t type)
{
  Log::error("game", "can't alloc more than %u %ss\n", capacity, object_type_name(type));
}

} // namespace game::pool_detail
