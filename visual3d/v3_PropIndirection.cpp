/*
 * Keeps a process-wide table of material property indirections, keyed by the hash of their uid,
 * and turns a provider's answer into a property's u32. add() copies the described record into a
 * new PropIndirection and files it, find() gets it back, get_params() lists its parameters, and
 * evaluate() passes the caller's values to the provider and converts the first float it answers.
 * The table owns the indirections but only borrows the providers, so a provider has to stay alive
 * as long as its indirection can be evaluated.
 */
#include "visual3d/v3_PropIndirection.h"

#include <cmath>
#include <cstring>

#include "Core/core_HashTab.h"
#include "Core/dbg_Log.h"

void v3_IndirectionFloat1Param::da_describe(da::TypeDesc& d)
{
  d.add_string32("name", DA_OFFSET(v3_IndirectionFloat1Param, name), "");
  d.add_float("def_value", DA_OFFSET(v3_IndirectionFloat1Param, def_value), 0);
}

void v3_IndirectionColorParam::da_describe(da::TypeDesc& d)
{
  d.add_string32("name", DA_OFFSET(v3_IndirectionColorParam, name), "");
  d.add_color("def_value", DA_OFFSET(v3_IndirectionColorParam, def_value), 0xFFFFFFFFu);
}

void v3_MaterialPropertyIndirection::da_describe(da::TypeDesc& d)
{
  d.add_string32("uid", DA_OFFSET(v3_MaterialPropertyIndirection, uid), "");
  d.add_array<v3_IndirectionFloat1Param, MaxFloat1Params>(DA_OFFSET(v3_MaterialPropertyIndirection, float1_param));
  d.add_array<v3_IndirectionColorParam, MaxColorParams>(DA_OFFSET(v3_MaterialPropertyIndirection, color_param));
}

DA_DESCRIBE_TYPE(v3_IndirectionFloat1Param, "float1_param", nullptr)
DA_DESCRIBE_TYPE(v3_IndirectionColorParam, "color_param", nullptr)
DA_DESCRIBE_TYPE(v3_MaterialPropertyIndirection, "v3_MaterialPropertyIndirection", "v3_MaterialPropertyIndirection")

namespace {

constexpr const char* IndirectionChannel = "viz3.PropIndirection";

// The registry lives for the run; its indirections go with it at exit.
struct IndirectionRegistry {
  HashTab<viz3::PropIndirection*> table{&mem::tmp_mem()};
  ~IndirectionRegistry()
  {
    // A zero key marks a free slot; add() refuses a uid whose hash is 0, so no entry is missed
    // here.
    for (uint32_t i = 0; i < table.slot_count(); ++i)
      if (table.slots()[i].key) delete table.slots()[i].value;
  }
};

IndirectionRegistry& indirection_registry()
{
  static IndirectionRegistry r;
  return r;
}

} // namespace

namespace viz3 {

void PropIndirection::set_defaults(v3_MaterialPropertyIndirection& desc)
{
  desc.uid.assign("");
  // Goes through data() over the full capacity, not the count, so slots past the current end are
  // reset too.
  for (uint32_t i = 0; i < v3_MaterialPropertyIndirection::MaxFloat1Params; ++i)
    desc.float1_param.data()[i] = v3_IndirectionFloat1Param();
  for (uint32_t i = 0; i < v3_MaterialPropertyIndirection::MaxColorParams; ++i)
    desc.color_param.data()[i] = v3_IndirectionColorParam();
  desc.float1_param.resize(0);
  desc.color_param.resize(0);
}

bool PropIndirection::add(const v3_MaterialPropertyIndirection& desc, Provider* provider)
{
  IndirectionRegistry& r = indirection_registry();
  if (!desc.uid.hash()) {
    Log::error(IndirectionChannel, "indirection without uid, ignoring adding\n");
    return false;
  }
  if (r.table.find(desc.uid.hash())) {
    Log::warning(IndirectionChannel, "indirection \"%s\" already exists, ignoring adding\n", desc.uid.c_str());
    return false;
  }
  PropIndirection* p = new PropIndirection;
  set_defaults(p->_desc);
  p->_desc.uid = desc.uid;
  uint32_t nf = desc.float1_param.count(), nc = desc.color_param.count();
  // The count has to be set before the elements are assigned, because set_defaults() left it at 0.
  p->_desc.float1_param.resize(nf);
  for (uint32_t i = 0; i < nf; ++i) p->_desc.float1_param[i] = desc.float1_param[i];
  p->_desc.color_param.resize(nc);
  for (uint32_t i = 0; i < nc; ++i) p->_desc.color_param[i] = desc.color_param[i];
  p->_provider = provider;
  // Until the insert succeeds nothing else points to p, so a failed one has to delete it here.
  if (r.table.insert(desc.uid.hash(), p) == HashTab<PropIndirection*>::NoEntry) {
    delete p;
    return false;
  }
  Log::trace(IndirectionChannel, "added prop-indirection \"%s\"\n", desc.uid.c_str());
  return true;
}

PropIndirection* PropIndirection::find(const FixedName& uid)
{
  auto* e = indirection_registry().table.find(uid.hash());
  return e ? e->value : nullptr;
}

uint32_t PropIndirection::get_params(Array<Param>& out) const
{
  out.clear();
  for (const v3_IndirectionColorParam& c : _desc.color_param) {
    Param p;
    p.name = c.name;
    p.is_color = 1;
    // Byte k, counted from the lowest, becomes component k: 0x80FF0000 gives 0, 0, 1 and 128/255,
    // about 0.502.
    for (int k = 0; k < 4; ++k) p.value[k] = float((c.def_value >> (8 * k)) & 0xFFu) / 255.0f;
    out.add(1, &p, 16);
  }
  for (const v3_IndirectionFloat1Param& f : _desc.float1_param) {
    Param p;
    p.name = f.name;
    p.value[0] = f.def_value;
    out.add(1, &p, 16);
  }
  return out.count();
}

uint32_t PropIndirection::to_u32(float v)
{
  if (!(v > 0.0f)) return 0; // NaN and negatives
  // A float of 2^32 or more does not fit the cast below, which would then be undefined; the
  // largest float under it, 4294967040, still converts exactly.
  if (v >= 4294967296.0f) return 0xFFFFFFFFu;
  return uint32_t(v);
}

// Parameters missing from values are not filled in with their defaults here; the provider gets the
// array just as passed and can search it with find_param().
uint32_t PropIndirection::evaluate(const Value* values, uint32_t count) const
{
  if (!_provider) {
    Log::error(IndirectionChannel, "indirection \"%s\" has no provider, 0 used\n", _desc.uid.c_str());
    return 0;
  }
  float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  _provider->evaluate(out, values, count);
  return to_u32(out[0]);
}

bool PropIndirection::find_param(const Value* values, uint32_t count, const FixedName& name, float out[4])
{
  if (!values) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (values[i].name.hash() == name.hash()) {
      std::memcpy(out, values[i].value, sizeof(values[i].value));
      return true;
    }
  }
  return false;
}

} // namespace viz3
