/*
 * Keeps the global tables of materials and presets and hands out the variants that packets draw
 * with. A record enters through register_block, which revives a retired twin or puts a new
 * material in the table; release_set takes a set's entries out again. Materials that leave the
 * table move to a retired list instead of being freed, because their variants may still be in use.
 * Variants are built on the first request for a signature and kept by their material. Global
 * property values go through gathered lists of places, which are dropped as soon as the materials
 * or the passes change.
 */
#include "visual3d/v3_Material.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_HashTab.h"
#include "Core/core_NameTable.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

constexpr const char* MaterialChannel = "viz3.Material";
constexpr const char* MaterialLookupChannel = "v3.Material";

// Stands outside the tables so that it can still be read after their destructor has run.
bool g_material_exit = false;

// The places a Global property is written to across all variants, gathered at its first publication
// after the materials or any variant's passes last changed: a per-frame value then writes a flat list.
struct GlobalPropPlaces {
  uint32_t hash = 0;
  bool any = false; // some variant declares it in all its passes
  Array<viz3::UniqueTarget> places{&mem::tmp_mem()};
};

// The tables live for the run. At exit they free their materials, but the render objects of the
// variants go with the process: the render interface may be gone by then.
struct MaterialTables {
  HashTab<viz3::Material*> materials{&mem::tmp_mem()};
  HashTab<viz3::MaterialPreset*, HashKeyPair> presets{&mem::tmp_mem()};
  // Out of the table but still owned here: a material leaves this list by being revived in
  // register_block or by being freed at exit.
  Array<viz3::Material*> replaced{&mem::tmp_mem()};
  viz3::TextureAcquirer* acquirer = nullptr;
  MessageLog* log = nullptr;
  struct GlobalTexture {
    uint32_t sampler_hash;
    rhi::Handle texture;
  };
  Array<GlobalTexture> global_textures{&mem::tmp_mem()};
  Array<GlobalPropPlaces*> global_places{&mem::tmp_mem()};
  HashTab<uint32_t> global_place_index{&mem::tmp_mem()}; // property hash -> 1 + index into global_places
  // Goes up whenever the table of materials may have changed. The two fields below keep the
  // counters as they were when the global places were last dropped; a difference means that the
  // gathered lists are stale.
  uint32_t table_changes = 0;
  uint32_t places_table_changes = 0;
  uint32_t places_pass_generation = 0;

  // The lists and the index go together, since the index holds positions in the array.
  void forget_global_places()
  {
    for (GlobalPropPlaces* g : global_places) delete g;
    global_places.resize(0);
    for (uint32_t i = 0; i < global_place_index.slot_count(); ++i) global_place_index.remove_entry(i);
  }

  ~MaterialTables()
  {
    forget_global_places();
    // Raised before the deletes, so that code run by them can ask exiting() and leave render
    // objects alone.
    g_material_exit = true;
    // Presets go before the materials, whose variants they may point to. A slot is empty only when
    // both halves of its key are 0.
    for (uint32_t i = 0; i < presets.slot_count(); ++i)
      if (presets.slots()[i].key.first || presets.slots()[i].key.second) delete presets.slots()[i].value;
    for (uint32_t i = 0; i < materials.slot_count(); ++i)
      if (materials.slots()[i].key) delete materials.slots()[i].value;
    for (viz3::Material* m : replaced) delete m;
  }
};

MaterialTables& material_tables()
{
  // Made on first use, so it does not matter in which order the static objects of different files
  // are constructed.
  static MaterialTables t;
  return t;
}

const char* material_text(const NameTable& names, uint32_t index)
{
  // Where the name table gives null the result is an empty string, so the callers can assign it
  // without a test.
  const char* t = names.get(index);
  return t ? t : "";
}

} // namespace

namespace viz3 {

Material::Material() : _variants(&mem::tmp_mem()) {}

Material::~Material()
{
  // Deleting a material ends every variant pointer get_variant gave out for it, which is why
  // materials are retired rather than deleted while the program runs.
  for (MaterialVariant* v : _variants) delete v;
}

// Fields are read strictly in stored order; a read whose result is dropped only moves the stream
// on. After a false return the description may be half filled, so the caller has to discard the
// material.
bool Material::read(io::InStream& s)
{
  NameTable names;
  if (!names.read(s)) {
    Log::error(MaterialChannel, "material record with a damaged name table, ignored\n");
    return false;
  }
  s.read_uint32(); // the stored hash: recomputed from the text
  _desc.uid.assign(material_text(names, s.read_uint32()));

  uint32_t pass_count = s.read_uint32();
  // Each count is checked before the array is sized, so a damaged record cannot ask for a huge
  // allocation or a very long loop.
  if (pass_count > v3_Material::MaxPasses) {
    Log::error(MaterialChannel, "material \"%s\" has %u passes (at most %u), ignored\n", _desc.uid.c_str(),
               pass_count, v3_Material::MaxPasses);
    return false;
  }
  _desc.pass.resize(pass_count);
  for (v3_MaterialPass& p : _desc.pass) {
    s.read_uint32();
    p.uid.assign(material_text(names, s.read_uint32()));
    p.vprog_src.assign(material_text(names, s.read_uint32()));
    p.fprog_src.assign(material_text(names, s.read_uint32()));
    // Only the bit of value 4 is kept: an options word of 6 gives wireframe 1, a word of 3 gives
    // 0.
    p.options.wireframe = (s.read_uint32() & 4u) ? 1 : 0;
  }

  uint32_t pin_count = s.read_uint32();
  if (pin_count > v3_Material::MaxPins) {
    Log::error(MaterialChannel, "material \"%s\" has %u pins (at most %u), ignored\n", _desc.uid.c_str(), pin_count,
               v3_Material::MaxPins);
    return false;
  }
  _desc.pin.resize(pin_count);
  for (v3_MaterialPin& p : _desc.pin) {
    s.read_uint32();
    p.uid.assign(material_text(names, s.read_uint32()));
    s.read_uint32();
    p.def_value.assign(material_text(names, s.read_uint32()));
    uint32_t value_count = s.read_uint32();
    if (value_count > v3_MaterialPin::MaxValues) {
      Log::error(MaterialChannel, "pin \"%s\" of material \"%s\" has %u values (at most %u), ignored\n",
                 p.uid.c_str(), _desc.uid.c_str(), value_count, v3_MaterialPin::MaxValues);
      return false;
    }
    p.value.resize(value_count);
    for (v3_MaterialValue& v : p.value) {
      s.read_uint32();
      v.define.assign(material_text(names, s.read_uint32()));
      v.display_name.assign(material_text(names, s.read_uint32()));
    }
  }
  return true;
}

Material* Material::register_block(const void* data, uint32_t size)
{
  MaterialTables& t = material_tables();
  // Counted before the record is read: a refused record then costs one needless gathering of the
  // global places, but no change goes unnoticed.
  ++t.table_changes;
  // Taken over the raw bytes of the block, so a record with any difference normally counts as a
  // new material, even under the same uid.
  const uint32_t record_hash = calc_hash(static_cast<const char*>(data), size);
  Material* m = new Material;
  InMemStream s(data, size);
  if (!m->read(s)) {
    delete m;
    return nullptr;
  }
  m->_record_hash = record_hash;
  // A material retired with its set comes back for the same record: what still draws with its
  // variants and whatever presets bind to it next share one material, and reloads do not pile up.
  if (!t.materials.find(m->_desc.uid.hash()))
    for (uint32_t i = 0; i < t.replaced.count(); ++i) {
      Material* r = t.replaced[i];
      if (r->_record_hash != record_hash || r->_desc.uid.hash() != m->_desc.uid.hash()) continue;
      delete m;
      // Taken off the retired list first so that the material has one owner at a time; if the
      // table refuses it, it goes back on the list and stays alive.
      t.replaced.remove(i);
      if (t.materials.insert(r->_desc.uid.hash(), r) == HashTab<Material*>::NoEntry) {
        t.replaced.add(1, &r);
        return nullptr;
      }
      Log::trace(MaterialChannel, "added \"%s\" again", r->_desc.uid.c_str());
      return r;
    }
  if (auto* e = t.materials.find(m->_desc.uid.hash())) {
    Log::warning(MaterialChannel, "material \"%s\" replaced by a later one\n", m->_desc.uid.c_str());
    t.replaced.add(1, &e->value);
  }
  if (t.materials.insert(m->_desc.uid.hash(), m) == HashTab<Material*>::NoEntry) {
    delete m;
    return nullptr;
  }
  Log::trace(MaterialChannel, "added \"%s\"", m->_desc.uid.c_str());
  return m;
}

Material* Material::find(uint32_t uid_hash)
{
  auto* e = material_tables().materials.find(uid_hash);
  return e ? e->value : nullptr;
}

uint32_t Material::material_count()
{
  const auto& table = material_tables().materials;
  uint32_t n = 0;
  // A key of 0 marks an empty slot.
  for (uint32_t i = 0; i < table.slot_count(); ++i)
    if (table.slots()[i].key) ++n;
  return n;
}

bool Material::copy_by_uid(uint32_t uid_hash, v3_Material* out)
{
  const Material* m = find(uid_hash);
  // On false the caller's description is left as it was. On success it holds its own arrays, so it
  // stays usable whatever later happens to the material.
  if (!m || !out) return false;
  const v3_Material& d = m->_desc;
  out->uid = d.uid;
  out->pass.resize(d.pass.count());
  for (uint32_t i = 0; i < d.pass.count(); ++i) out->pass[i] = d.pass[i];
  out->pin.resize(d.pin.count());
  for (uint32_t i = 0; i < d.pin.count(); ++i) out->pin[i] = d.pin[i];
  return true;
}

FixedName Material::get_uid(const Material* material) { return material ? material->_desc.uid : FixedName(""); }

MaterialPreset* Material::find_preset(const FixedName& material_uid, const FixedName& preset_uid)
{
  auto* e = material_tables().presets.find(HashKeyPair{material_uid.hash(), preset_uid.hash()});
  if (!e) {
    Log::warning(MaterialLookupChannel, "preset \"%s/%s\" not found", material_uid.c_str(), preset_uid.c_str());
    return nullptr;
  }
  return e->value;
}

bool Material::add_preset(const FixedName& material_uid, const FixedName& preset_uid, MaterialPreset* preset)
{
  HashKeyPair key{material_uid.hash(), preset_uid.hash()};
  auto& table = material_tables().presets;
  // Presets keep the first entry of a pair, unlike materials, where the later record takes the
  // place of the earlier one.
  if (table.find(key)) {
    Log::error(MaterialChannel, "material/preset \"%s/%s\" already exists, ignoring add", material_uid.c_str(),
               preset_uid.c_str());
    return false;
  }
  // A failed insert also gives false, here without a message; in both cases the preset still
  // belongs to the caller.
  if (table.insert(key, preset) == HashTab<MaterialPreset*, HashKeyPair>::NoEntry) return false;
  Log::trace(MaterialChannel, "added preset \"%s/%s\"", material_uid.c_str(), preset_uid.c_str());
  return true;
}

// Takes over the preset: after false it has been deleted and the caller's pointer must not be
// used.
bool Material::register_preset(MaterialPreset* preset)
{
  if (add_preset(preset->material_uid(), preset->uid(), preset)) return true;
  delete preset;
  return false;
}

void Material::resolve_presets()
{
  auto& table = material_tables().presets;
  for (uint32_t i = 0; i < table.slot_count(); ++i) {
    const auto& slot = table.slots()[i];
    if ((slot.key.first || slot.key.second) && slot.value) slot.value->resolve();
  }
}

// Word i of the signature is the hash of the define chosen for pin i. Choices "A" and "B" give
// "A-B"; a pin whose word matches none of its values adds neither text nor dash. The result is
// empty without a material or a signature.
void Material::signature_text(const Material* material, const uint32_t* signature, uint32_t count,
                              da::String256* out)
{
  char text[256];
  uint32_t len = 0;
  text[0] = 0;
  if (material && signature) {
    const v3_Material& d = material->_desc;
    bool first = true;
    for (uint32_t i = 0; i < d.pin.count() && i < count; ++i) {
      for (const v3_MaterialValue& v : d.pin[i].value) {
        if (v.define.hash() != signature[i]) continue;
        const char* part = v.define.c_str();
        // Text stops at 251 characters, which leaves room for the terminator in the buffer of 256.
        if (!first && len < 251) text[len++] = '-';
        for (const char* c = part; *c && len < 251; ++c) text[len++] = *c;
        first = false;
        break;
      }
    }
  }
  text[len] = 0;
  out->assign(text);
}

MaterialVariant* Material::get_variant(Material* material, const uint32_t* signature, uint32_t count)
{
  if (!material) return nullptr;
  // A variant made while the material's shader set was absent (or present) is not handed out when that
  // changed: a material revived by a later load gets the passes of the programs there are now, while
  // what still draws with the other keeps it. So a signature holds at most one variant of each kind.
  const bool from_set = find_shader_set(*material) != nullptr;
  // Counts the variants that pass the test below, so those of the other kind do not use up the
  // limit of MaxVariants.
  uint32_t live = 0;
  for (MaterialVariant* v : material->_variants) {
    // The first pass speaks for the whole variant. A variant without passes cannot be told apart
    // this way and is considered in both cases.
    if (v->pass_count() && v->get_pass(0)->from_shader_set() != from_set) continue;
    ++live;
    if (v->signature_count() != count) {
      // Never returned: its hashes mean other pins.
      Log::error(MaterialChannel, "signature length mismatch in \"%s\"\n  mat.variant  : %u\n  requested    : %u",
                 material->_desc.uid.c_str(), v->signature_count(), count);
      continue;
    }
    bool same = true;
    for (uint32_t i = 0; i < count && same; ++i) same = v->signature()[i] == signature[i];
    if (same) return v;
  }
  if (live >= MaxVariants) {
    Log::error(MaterialChannel, "material \"%s\" has %u variants already, no more made\n", material->_desc.uid.c_str(),
               MaxVariants);
    return nullptr;
  }
  // Entered in the list only once it is built. A failure is not remembered, so the next request
  // for the same signature tries again.
  auto* v = new MaterialVariant;
  if (!v->build(material, signature, count)) {
    delete v;
    return nullptr;
  }
  material->_variants.add(1, &v);
  return v;
}

void Material::set_global_texture(const FixedName& sampler, rhi::Handle texture)
{
  MaterialTables& t = material_tables();
  bool found = false;
  for (MaterialTables::GlobalTexture& g : t.global_textures)
    if (g.sampler_hash == sampler.hash()) {
      g.texture = texture;
      found = true;
    }
  if (!found) {
    const MaterialTables::GlobalTexture g{sampler.hash(), texture};
    t.global_textures.add(1, &g);
  }
  rhi::set_shared_sampler_texture(sampler.hash(), texture);
}

rhi::Handle Material::global_texture(uint32_t sampler_hash)
{
  for (const MaterialTables::GlobalTexture& g : material_tables().global_textures)
    if (g.sampler_hash == sampler_hash) return g.texture;
  // A sampler that was never set and one set to the invalid handle look the same to the caller.
  return rhi::InvalidHandle;
}

bool Material::set_global_prop(const FixedName& prop, const float* value)
{
  MaterialTables& t = material_tables();
  // Both counters are compared because places can go stale in two ways: materials enter or leave
  // the table, or the passes of a variant change while the table stays the same.
  if (t.places_table_changes != t.table_changes || t.places_pass_generation != MaterialVariant::pass_generation()) {
    t.forget_global_places();
    t.places_table_changes = t.table_changes;
    t.places_pass_generation = MaterialVariant::pass_generation();
  }
  const uint32_t hash = prop.hash();
  GlobalPropPlaces* g = nullptr;
  // The index stores position plus one: the first property gathered is stored as 1 and read back
  // from global_places[0]. A hash of 0 is not looked up, as key 0 marks an empty slot.
  if (const auto* e = hash ? t.global_place_index.find(hash) : nullptr) g = t.global_places[e->value - 1];
  if (!g) {
    g = new GlobalPropPlaces;
    g->hash = hash;
    auto gather = [&](Material* m) {
      for (MaterialVariant* v : m->_variants) {
        bool all = true;
        // The loop goes on after a pass that lacks the property, because the call also collects
        // places and the remaining passes must still get the value.
        for (uint32_t i = 0; i < v->pass_count(); ++i)
          if (!v->get_pass(i)->collect_global_places(hash, g->places)) all = false;
        if (all) g->any = true;
      }
    };
    for (uint32_t i = 0; i < t.materials.slot_count(); ++i)
      if (t.materials.slots()[i].key) gather(t.materials.slots()[i].value);
    // Replaced materials still draw whatever holds their variants, so they get the values too.
    for (Material* m : t.replaced) gather(m);
    // A property no variant declares is kept too, with an empty list, so publishing it every frame
    // does not search all the materials each time. The add comes before the insert, which makes
    // the count the position plus one.
    if (hash) {
      t.global_places.add(1, &g);
      t.global_place_index.insert(hash, t.global_places.count());
    }
  }
  write_unique_targets(g->places.begin(), g->places.count(), value);
  // Read before the delete: a list gathered for hash 0 is not in the tables and lives for this
  // call only.
  const bool any = g->any;
  if (!hash) delete g;
  return any;
}

// For "fx/glass.hlsl" and two pins choosing "A" and "B" the steps give "glass", then "--", then
// "-A" and "-B": "glass---A-B". A pin without a matching value adds nothing.
void Material::program_name(const Material* material, const char* source_path, const uint32_t* signature,
                            uint32_t count, ShaderName* out)
{
  const char* path = source_path ? source_path : "";
  const char* base = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') base = c + 1;
  // The search starts at the base name, so a dot in a folder is ignored, and only the last dot
  // counts: "a.b.hlsl" gives "a.b".
  const char* dot = nullptr;
  for (const char* c = base; *c; ++c)
    if (*c == '.') dot = c;
  size_t base_len = dot ? size_t(dot - base) : std::strlen(base);
  char text[ShaderName::Capacity + 1];
  size_t len = 0;
  auto put = [&](const char* s, size_t n) {
    // Stops at the source's terminator as well as at n, so a caller can pass Capacity to mean the
    // whole string; whatever exceeds the capacity is cut.
    for (size_t i = 0; i < n && s[i] && len < ShaderName::Capacity; ++i) text[len++] = s[i];
  };
  put(base, base_len);
  if (material && material->_desc.pin.count()) {
    put("--", 2);
    const v3_Material& d = material->_desc;
    for (uint32_t i = 0; i < d.pin.count() && i < count; ++i) {
      for (const v3_MaterialValue& v : d.pin[i].value) {
        if (v.define.hash() != signature[i]) continue;
        put("-", 1);
        put(v.define.c_str(), ShaderName::Capacity);
        break;
      }
    }
  }
  text[len] = 0;
  out->assign(text);
}

const rhi::ShaderSet* Material::find_shader_set(const Material& material)
{
  // Looked up on each call and not stored, so the answer follows shader sets as they come and go;
  // get_variant depends on this to notice a change.
  return static_cast<const rhi::ShaderSet*>(rhi::ShaderSet::pool().find(material._desc.uid.hash()));
}

// The pointer is borrowed: nothing here deletes it, so it has to outlive its use or be set back to
// null first.
void Material::set_texture_acquirer(TextureAcquirer* acquirer) { material_tables().acquirer = acquirer; }

rhi::Texture* Material::acquire_texture(const char* name)
{
  MaterialTables& t = material_tables();
  // With a hook its result is passed on as it is, null included. Without one the error goes to the
  // message log if there is one, and to the general log only otherwise.
  if (t.acquirer) return t.acquirer->acquire(name);
  if (t.log) t.log->add_error("can't acquire texture \"%s\"", name ? name : "");
  else Log::error(MaterialLookupChannel, "can't acquire texture \"%s\"", name ? name : "");
  return nullptr;
}

uint32_t Material::retired_count() { return material_tables().replaced.count(); }

void Material::release_set(MaterialSet& set)
{
  MaterialTables& t = material_tables();
  // From here on the tables free every entry themselves, so a set released during exit must not
  // touch its materials or presets.
  if (g_material_exit) return;
  ++t.table_changes;
  for (MaterialPreset* p : set._entered_presets) {
    // The key is built from the preset's own names, so it has to be read before the preset is
    // deleted.
    HashKeyPair key{p->material_uid().hash(), p->uid().hash()};
    auto* e = t.presets.find(key);
    // A preset the set entered is only ever taken out here, so it is still the table's.
    if (e && e->value == p) t.presets.remove(key);
    delete p;
  }
  // Emptied so that a second release of the same set finds nothing to delete again.
  set._entered_presets.resize(0);
  for (Material* m : set._entered_materials) {
    // The uid alone does not prove that the entry is this set's: if a later set put another
    // material under it, the pointers differ and that newer entry must stay.
    auto* e = t.materials.find(m->_desc.uid.hash());
    if (!e || e->value != m) continue; // replaced by a later set: retired already
    t.materials.remove(m->_desc.uid.hash());
    t.replaced.add(1, &m);
  }
  set._entered_materials.resize(0);
}

bool Material::exiting() { return g_material_exit; }

MessageLog* Material::message_log() { return material_tables().log; }

void Material::set_message_log(MessageLog* log) { material_tables().log = log; }

} // namespace viz3
