/*
 * Writes a readable snapshot of one entity, or of every live one, to the log. The handle is
 * resolved through the entity pool, then type, tags, remaining life and world transform are
 * printed from the entity itself. Variables come from the shared table by handle index, and each
 * part's class prints its own part, with deeper indents keeping the nesting visible.
 */
#include <cmath>

#include "Core/core_Math.h"
#include "Core/core_Quaternion.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "Engine/Game/g_PartClass.h"
#include "Engine/Game/g_PartRegistry.h"

namespace game {

void Entity::dump(Handle h, uint32_t indent)
{
  char ind[32];
  // The last byte is kept for the terminator, so 31 is the deepest indent accepted and 32 prints
  // nothing.
  if (!GAME_POOL_CHECK(indent < (sizeof(ind) / sizeof(ind[0])), "indent<(sizeof(ind)/sizeof(ind[0]))")) return;
  for (uint32_t i = 0; i < indent; ++i) ind[i] = ' ';
  ind[indent] = 0;
  if (h == InvalidHandle) {
    Log::print("%sInvalidHandle (%08X)\n", ind, h);
    return;
  }
  Entity* e = pool().get(h);
  if (!e) return;
  Log::print("%s%s-%u gen.%u (%08X)\n", ind, object_type_name(handle_type(h)), handle_index(h),
             handle_generation(h), h);
  Log::print("%s  type  = \"%s\"\n", ind, e->_type.c_str());
  Log::print("%s  tags  = %s\n", ind, e->_tags.to_string());
  float life = 0.0f;
  if (life_left(e, &life)) Log::print("%s  life  = %.3fs\n", ind, double(life));
  else Log::print("%s  life  = unlimited\n", ind);

  const Matrix4& w = e->_node.get_world_xform();
  Vector3 pos = w.translation();
  Vector3 hpb = decompose_matrix(w, true);
  float scale[3];
  // Scale is the length of each world matrix column: (0, 2, 0) gives 2. A length has no sign, so
  // mirroring does not show here.
  for (int c = 0; c < 3; ++c) {
    Vector3 col = w.column(c);
    scale[c] = Mathf::sqrt(col.x * col.x + col.y * col.y + col.z * col.z);
  }
  // Degrees per radian; adding 0.0 below turns a negative zero into plain zero, so it isn't
  // printed as "-0.0".
  const double deg = 57.29579;
  Log::print("%s  xform = pos: {%.3f %.3f %.3f}  HPB-rot: {%.1f %.1f %.1f}  scale: {%.3f %.3f %.3f}\n", ind,
             double(pos.x), double(pos.y), double(pos.z), hpb.x * deg + 0.0, hpb.y * deg + 0.0, hpb.z * deg + 0.0, double(scale[0]),
             double(scale[1]), double(scale[2]));

  EntityVarTable& vars = EntityVarTable::instance();
  Log::print("%s  vars (%u)\n", ind, vars.count(handle_index(h)));
  vars.dump(handle_index(h), indent + 2);

  Log::print("%s  parts (%u)\n", ind, e->_part_count);
  for (uint32_t i = 0; i < e->_part_count; ++i) {
    const EntityPartRef& ref = e->_parts[i];
    // A part whose class isn't registered is still listed, but without details.
    PartClassEntry* pc = find_part_class(ref.class_hash);
    const char* class_name = pc ? pc->part_class->type_name()->c_str() : "<unknown>";
    bool has_id = ref.id_text && ref.id_text[0];
    Log::print("%s    [%u] %s%s%s %s\n", ind, i, has_id ? "\"" : "", has_id ? ref.id_text : "", has_id ? "\" " : "",
               class_name);
    if (pc) pc->part_class->dump(ref.part, indent + 6);
  }
}

void Entity::dump_all()
{
  pool().for_each_live([](Handle h, Entity*) { dump(h, 0); });
}

} // namespace game
