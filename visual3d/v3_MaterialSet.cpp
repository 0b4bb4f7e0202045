/*
 * Loads sets of compiled material and preset records, keeps them as raw byte blocks and turns them
 * into live materials and presets. load() reads the material blocks and then the preset blocks,
 * and registers and resolves them itself when the record's flag asks for it; load_from_package()
 * does this for the sets of a whole package. Registration notes in the set what it entered in the
 * tables, and unload() has that released before it frees the blocks.
 */
#include "visual3d/v3_MaterialSet.h"

#include "Core/core_Hash.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"

namespace {

constexpr const char* MaterialSetChannel = "viz3.MaterialSet";
constexpr const char* MaterialSetMaterialChannel = "viz3.Material";
// Handle types are 5 bits wide.
constexpr uint32_t MaterialSetHandleType = 1;

ResourcePool<viz3::MaterialSet>*& material_set_pool()
{
  static ResourcePool<viz3::MaterialSet>* p = nullptr;
  return p;
}

// Gives 0 when the position is at or past the end, where a plain subtraction would wrap to a huge
// unsigned count.
uint32_t material_set_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

} // namespace

namespace viz3 {

MaterialSet::MaterialSet(const char* name)
    : Resource(name), _materials(&mem::tmp_mem()), _presets(&mem::tmp_mem()), _entered_materials(&mem::tmp_mem()),
      _entered_presets(&mem::tmp_mem())
{
  _handle = HandleTable::global().add(this, MaterialSetHandleType);
}

MaterialSet::~MaterialSet()
{
  unload();
  if (_handle) HandleTable::global().remove(_handle);
}

bool MaterialSet::unload()
{
  // Nothing may resolve against, or find, what came from records about to go.
  Material::release_set(*this);
  // Emptying each list after its blocks are freed lets unload() run again, as it does on a load
  // and in the destructor, without freeing twice.
  for (Array<Block>* list : {&_materials, &_presets}) {
    for (Block& b : *list) mem::str_mem().free(b.data);
    list->resize(0);
  }
  return true;
}

bool MaterialSet::read_blocks(io::InStream& s, Array<Block>* out, const char* what)
{
  if (material_set_bytes_left(s) < 4) {
    Log::error(MaterialSetChannel, "\"%s\": %s count cut short\n", _name.c_str(), what);
    return false;
  }
  // The product below is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
  // bits and pass the check.
  uint32_t n = io::read_uint32_ordered(s);
  // Every block takes at least its size word: a count the record cannot hold sizes nothing.
  if (uint64_t(n) * 4 > material_set_bytes_left(s)) {
    Log::error(MaterialSetChannel, "\"%s\": %u %s blocks, %u bytes left\n", _name.c_str(), n, what,
               material_set_bytes_left(s));
    return false;
  }
  if (!out->resize(n)) return false;
  for (Block& b : *out) b = Block();
  for (uint32_t i = 0; i < n; ++i) {
    // With fewer than 4 bytes left the size becomes 0xFFFFFFFF, which exceeds what is left and so
    // takes the same error path.
    uint32_t size = material_set_bytes_left(s) >= 4 ? io::read_uint32_ordered(s) : 0xFFFFFFFFu;
    if (size > material_set_bytes_left(s)) {
      Log::error(MaterialSetChannel, "\"%s\": %s block #%u of %u bytes, %u left\n", _name.c_str(), what, i,
                 size, material_set_bytes_left(s));
      return false;
    }
    Block& b = (*out)[i];
    // An empty block still gets one byte, so a null pointer here means that the allocation failed.
    b.data = static_cast<uint8_t*>(mem::str_mem().alloc(size ? size : 1));
    if (!b.data) return false;
    b.size = size;
    s.read(size, b.data);
  }
  return true;
}

bool MaterialSet::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, MaterialSetChannel, Version, &h)) return false;
  // A refused header returns before this and leaves the old contents in place; from here on a
  // failure leaves the set empty.
  unload();
  if (material_set_bytes_left(s) < 4) {
    Log::error(MaterialSetChannel, "\"%s\": record cut short\n", _name.c_str());
    return false;
  }
  uint32_t at_once = io::read_uint32_ordered(s);
  if (!read_blocks(s, &_materials, "material") || !read_blocks(s, &_presets, "preset")) {
    unload();
    return false;
  }
  if (at_once) {
    Material::register_set(*this);
    Material::resolve_presets();
  }
  return true;
}

void MaterialSet::register_class()
{
  auto*& p = material_set_pool();
  if (p) return;
  p = new ResourcePool<MaterialSet>(ClassName, 64);
  ResourceCache::instance().register_class(p);
}

void MaterialSet::unregister_class()
{
  auto*& p = material_set_pool();
  if (!p) return;
  ResourceCache::instance().unregister_class(p);
  delete p;
  p = nullptr;
}

uint32_t MaterialSet::class_id() { return calc_hash(ClassName); }

// --- registration (Material) ----------------------------------------------------------------------------

void Material::register_set(MaterialSet& set)
{
  const Array<MaterialSet::Block>& materials = set.material_blocks();
  for (uint32_t i = 0; i < materials.count(); ++i) {
    Material* m = register_block(materials[i].data, materials[i].size);
    if (!m)
      Log::error(MaterialSetMaterialChannel, "FAILED to load material from material-set \"%s\" #%u",
                 set.name().c_str(), i);
    else
      set._entered_materials.add(1, &m);
  }
  for (const MaterialSet::Block& b : set.preset_blocks()) {
    auto* preset = new MaterialPreset;
    InMemStream s(b.data, b.size);
    // A preset whose record is refused is deleted here and the loop goes on; one that the table
    // takes is noted in the set for its release.
    if (!preset->load(s)) {
      delete preset;
      continue;
    }
    if (register_preset(preset)) set._entered_presets.add(1, &preset);
  }
}

int Material::load_from_package(const char* package_name)
{
  ResourceCache& cache = ResourceCache::instance();
  if (!cache.is_package_loaded(package_name)) cache.load_package(package_name);
  Log::trace(MaterialSetMaterialChannel, "loading materials from \"%s\"", package_name);
  Array<Resource*> sets(&mem::tmp_mem());
  cache.enum_resources(package_name, FixedName(MaterialSet::ClassName), &sets);
  for (Resource* r : sets) register_set(*static_cast<MaterialSet*>(r));
  // Runs once, after the presets of all the package's sets have been through registration.
  resolve_presets();
  return 0;
}

} // namespace viz3
