/*
 * Finds shader sets in the resource cache by class and name, and passes the programs of a
 * package's sets on to ShaderCache.
 */
#include "render-dx11/rhi_ResourceClasses.h"

#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "resources/rc_ResourceCache.h"

namespace rhi {

uint32_t find_shader_set(const char* name)
{
  Resource* r = ResourceCache::instance().get(FixedName(ShaderSet::ClassName), HString(name));
  return r ? static_cast<ShaderSet*>(r)->handle() : 0;
}

uint32_t update_shader_binaries(const char* package)
{
  ResourceCache& rc = ResourceCache::instance();
  if (!rc.is_package_loaded(package)) rc.load_package(package);
  Array<Resource*> sets(&mem::tmp_mem());
  rc.enum_resources(package, FixedName(ShaderSet::ClassName), &sets);
  uint32_t total = 0;
  for (Resource* r : sets) {
    const ShaderSet* set = static_cast<const ShaderSet*>(r);
    for (uint32_t i = 0; i < set->program_count(); ++i) {
      const ShaderProgram& p = set->program(i);
      // Each program is keyed by kind and name. The total counts calls made here, so a program
      // carried by two sets of the package counts twice.
      ShaderCache::update(p.kind, p.name, p.code, p.code_size);
      ++total;
    }
  }
  Log::trace("rhi", "updated %u shader-binaries\n", total);
  return total;
}

} // namespace rhi
