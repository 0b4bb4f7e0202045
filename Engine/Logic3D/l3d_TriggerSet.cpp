/*
 * Loads the triggers of a set from fixed-size records, gives access to their variables by index,
 * prints them and manages the class's pool in the resource cache. Triggers are stored by value in
 * one array, each with its variables inside it, so a pointer to a trigger or a variable lasts only
 * until the array is resized or cleared. Their texts point into the set's name table, so release()
 * drops both together. Actions are only stored and printed here, not carried out.
 */
#include "Engine/Logic3D/l3d_TriggerSet.h"

#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "resources/rc_ResourceCache.h"

namespace l3d {

namespace {

constexpr const char* trigger_channel = "l3d::TriggerSet";
constexpr uint32_t TriggerSetHandleType = 1;

// Avoids an unsigned wrap when the position is past the end.
uint64_t trigger_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

ResourcePool<TriggerSet>*& trigger_pool()
{
  static ResourcePool<TriggerSet>* pool = nullptr;
  return pool;
}

// Indexed by the action number in the record, 0 for None up to 9 for Script, so the order must not
// change.
const char* const trigger_action_names[] = {"None",         "GameEvent",   "GameVarInc",  "GameVarDec",
                                            "GameVarSet",   "GameVarClear", "ActorEvent0", "ActorSetTag",
                                            "ActorClearTag", "Script"};

} // namespace

// The limit is the trigger's own var_count, not the eight slots: with three variables, index 3 is
// refused although the slot exists. The other getters rely on the null returned here.
const Var* Trigger::var(uint32_t var_i) const
{
  if (var_i < var_count) return &vars[var_i];
  if (assert_failed("var_i < _var_count", "", __FILE__, __LINE__, false)) TARNIS_BREAK();
  return nullptr;
}

const char* Trigger::var_name(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->name : nullptr;
}

uint32_t Trigger::var_type(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->type : 0;
}

// A bad index gives 0, the same as a stored zero. The stored type is not looked at, so a float
// variable would give its bits.
int32_t Trigger::var_int(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->value.i : 0;
}

float Trigger::var_float(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->value.f : 0.0f;
}

bool Trigger::var_bool(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v && v->value.b != 0;
}

const char* Trigger::var_string(uint32_t var_i) const
{
  const Var* v = var(var_i);
  return v ? v->value.s : nullptr;
}

TriggerSet::TriggerSet(const char* name) : Resource(name), _names(&mem::str_mem()), _triggers(&mem::tmp_mem())
{
  _handle = HandleTable::global().add(this, TriggerSetHandleType);
}

TriggerSet::~TriggerSet()
{
  // Removed so that the table does not keep a pointer to a destroyed set; a handle of 0 means
  // there is none.
  if (_handle) HandleTable::global().remove(_handle);
}

const FixedName& TriggerSet::class_name()
{
  static const FixedName name("TriggerSet2");
  return name;
}

const char* TriggerSet::shape_name(uint32_t shape)
{
  return shape == TriggerSphere ? "Sphere" : shape == TriggerBox ? "Box" : "<unknown>";
}

const char* TriggerSet::action_name(uint32_t action)
{
  // The limit follows from the size of the table, so an added name is covered without another
  // change. Number 10 is the first to give an empty text.
  return action < sizeof trigger_action_names / sizeof trigger_action_names[0] ? trigger_action_names[action] : "";
}

// Leaves an empty set that can be loaded again; the handle is kept, since it belongs to the object
// and not to its contents.
bool TriggerSet::release()
{
  _names.clear();
  _triggers.clear();
  return true;
}

bool TriggerSet::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, trigger_channel, Version, &h)) return false;
  const auto refuse = [this](const char* what, uint32_t n) {
    Log::error(trigger_channel, "\"%s\": %s (%u), record refused\n", _name.c_str(), what, n);
    // Once the name table has been read, texts of earlier triggers may point at replaced data, so
    // a refusal empties the whole set rather than keeping part of it.
    release();
    return false;
  };
  if (!_names.read(s)) return refuse("damaged name table", 0);
  const uint32_t count = trigger_bytes_left(s) >= 4 ? s.read_uint32() : 0xFFFFFFFFu;
  // Multiplied in 64 bits so that a large count cannot wrap. A count that could not be read is
  // 0xFFFFFFFF and is refused here.
  if (uint64_t(count) * sizeof(TriggerRecord) > trigger_bytes_left(s)) return refuse("triggers past the record", count);
  if (!_triggers.resize(count)) return refuse("no memory for the triggers", count);
  const auto text = [this](uint32_t index) { return _names.get(index); };
  for (uint32_t i = 0; i < count; ++i) {
    TriggerRecord r;
    // The record is read whole, unused variable slots included, so the stream then stands at the
    // next trigger whatever var_count says.
    s.read(uint32_t(sizeof r), &r);
    // The record has room for eight variables only.
    if (r.var_count > TriggerRecord::MaxVars) return refuse("variables in a trigger", r.var_count);
    Trigger& t = _triggers[i];
    t.name = text(r.name);
    t.position = Vector3{r.position[0], r.position[1], r.position[2]};
    t.scale = Vector3{r.scale[0], r.scale[1], r.scale[2]};
    for (int k = 0; k < 4; ++k) t.orientation[k] = r.orientation[k];
    t.enter_param = r.enter_param;
    t.enter_text = text(r.enter_text);
    t.leave_param = r.leave_param;
    t.leave_text = text(r.leave_text);
    t.shape = r.shape;
    t.enter_action = r.enter_action;
    t.leave_action = r.leave_action;
    t.flags = r.flags;
    t.actor_tags = r.actor_tags;
    t.aux_text = text(r.aux_text);
    t.var_count = r.var_count;
    // Runs over all the slots and not just var_count, because the trigger may be reused from an
    // earlier load and its spare slots must not keep old values.
    for (uint32_t v = 0; v < TriggerRecord::MaxVars; ++v) {
      Var& out = t.vars[v];
      out = Var{};
      if (v >= r.var_count) continue;
      out.name = text(r.vars[v].name);
      out.type = r.vars[v].type;
      // For a string the value is a name index and is replaced by the text's pointer; for other
      // types the raw bits are kept and the typed getters read them back.
      if (out.type == VarString) out.value.s = text(r.vars[v].value);
      else out.value.b = r.vars[v].value;
    }
  }
  return true;
}

void TriggerSet::dump(int)
{
  Log::printf("%s  \n%u trigger(s) :\n", _name.c_str(), _triggers.count());
  // Texts can be null, and printf's %s needs a real string.
  const auto t_or_empty = [](const char* t) { return t ? t : ""; };
  for (uint32_t i = 0; i < _triggers.count(); ++i) {
    const Trigger& t = _triggers[i];
    Log::printf("  [%u] \"%s\" \n", i, t_or_empty(t.name));
    Log::printf("  position     : {%.3f %.3f %.3f}\n", double(t.position.x), double(t.position.y), double(t.position.z));
    Log::printf("  scale        : {%.3f %.3f %.3f}\n", double(t.scale.x), double(t.scale.y), double(t.scale.z));
    Log::printf("  orientation  : {%.3f %.3f %.3f %.3f}\n", double(t.orientation[0]), double(t.orientation[1]),
                double(t.orientation[2]), double(t.orientation[3]));
    Log::printf("  shape        : %s\n", shape_name(t.shape));
    Log::printf("  enter-action : %s\n", action_name(t.enter_action));
    // The parameter is shown signed and as hex, so -1 appears as -1 and FFFFFFFF.
    Log::printf("    param      : \"%s\" (%i %08X)\n", t_or_empty(t.enter_text), t.enter_param, uint32_t(t.enter_param));
    Log::printf("  leave-action : %s\n", action_name(t.leave_action));
    Log::printf("    param      : \"%s\" (%i %08X)\n", t_or_empty(t.leave_text), t.leave_param, uint32_t(t.leave_param));
    Log::printf("  flags\n");
    Log::printf("    auto-reactivate   : %s\n", (t.flags & Trigger::FlagAutoReactivate) ? "yes" : "no");
    Log::printf("    activate-on-spawn : %s\n", (t.flags & Trigger::FlagActivateOnSpawn) ? "yes" : "no");
    Log::printf("  actor-tags (%08X)\n", t.actor_tags);
    Log::printf("  vars (%u)\n", t.var_count);
    for (uint32_t v = 0; v < t.var_count; ++v) print_var(t.vars[v], "", "");
  }
}

void TriggerSet::register_class()
{
  ResourcePool<TriggerSet>*& pool = trigger_pool();
  if (!pool) pool = new ResourcePool<TriggerSet>(class_name().c_str(), 64);
  ResourceCache& rc = ResourceCache::instance();
  // The pool may exist without being the one the cache knows, so both are checked separately.
  if (rc.class_pool(pool->class_info().hash()) != pool) rc.register_class(pool);
}

void TriggerSet::unregister_class()
{
  ResourcePool<TriggerSet>*& pool = trigger_pool();
  // Without a pool there is nothing to remove, so a shutdown without a start-up, or a second one,
  // does nothing.
  if (!pool) return;
  ResourceCache::instance().unregister_class(pool);
  delete pool;
  // Reset so that a later register_class makes a fresh pool instead of using the deleted one.
  pool = nullptr;
}

} // namespace l3d
