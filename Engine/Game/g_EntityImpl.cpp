/*
 * Holds the parts of the part-class template that don't depend on the type: the table of request
 * names and the error reports its pool and description handling call.
 */
#include "Engine/Game/g_EntityImpl.h"

#include "Core/da_DataTree.h"

namespace game {

const FixedName& request_name(Request r)
{
  // Entries must follow the order of Request, since the enum value is the index; the assertion
  // below catches a differing count, not a swap.
  static const FixedName names[] = {
      FixedName("GetSkeletalMesh"),
      FixedName("GetSkeletalMotionArray"),
      FixedName("GetHierarchy"),
      FixedName("GetRigidBody"),
      FixedName("GetCollisionObject"),
      FixedName("GetAnimationParamBindingCount"),
      FixedName("GetAnimationParamBindings"),
      FixedName("SetAnimationData"),
  };
  static_assert(sizeof(names) / sizeof(names[0]) == uint32_t(Request::Count));
  static const FixedName none;
  return uint32_t(r) < uint32_t(Request::Count) ? names[uint32_t(r)] : none;
}

namespace part_detail {

void report_pool_size(const char* type_name, uint32_t asked, uint32_t kept, bool built)
{
  // A size that is too large is reported as such even when the pool is already built.
  if (built)
    Log::error("game", "pool of %ss is already built, ignoring pool size %u (keeping %u)\n", type_name, asked,
               kept);
  else
    Log::error("game", "pool size %u of %ss is too large (at most %u), keeping %u\n", asked, type_name,
               handleIndexMask - 1, kept);
}

void report_full(const char* type_name, uint32_t capacity)
{
  Log::error("game", "can't alloc more than %u %ss\n", capacity, type_name);
}

void report_bad_uid(const char* type_name, uint32_t uid)
{
  // The UID arrives unsigned, so -1 is logged as 4294967295.
  Log::error("game.Entity", "can't create \"%s\"-part, invalid desc-UID (%u)\n", type_name, uid);
  GAME_POOL_CHECK(false, "can't create entity-part");
}

void report_desc_alloc(const char* type_name)
{
  Log::error("game.Entity", "out of memory for \"%s\" part descriptions\n", type_name);
}

bool load_desc(const da::TypeDesc& desc, const DataNode* node, void* object)
{
  // Without a node the object keeps the defaults set before.
  return node && desc.load(node, object);
}

} // namespace part_detail

} // namespace game
