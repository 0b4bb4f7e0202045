/*
 * Describes the render configuration structs to the da type system, one entry per field with its
 * name and offset, and holds the process's active configuration. Each da_desc fills its
 * description on the first call and returns the same object from then on; rhi_Config's takes in
 * the other two. The active configuration is a copy, so the struct given to set_active_config need
 * not outlive the call.
 */
#include "Driver/RHI-Common/rhi_Config.h"

#include <cstddef>

#include "Core/da_TypeDesc.h"

const da::TypeDesc& rhi_PoolConfig::da_desc()
{
  static da::TypeDesc d("pool", "pool");
  // Initialising a static runs the lambda once, even when threads race for the first call, so no
  // field is added twice.
  static const bool built = [] {
    // The last number equals the member's initialiser in the header; change both together.
    d.add_int("max_vertex_buffer_count", offsetof(rhi_PoolConfig, max_vertex_buffer_count), 1024);
    d.add_int("max_index_buffer_count", offsetof(rhi_PoolConfig, max_index_buffer_count), 1024);
    d.add_int("max_const_buffer_count", offsetof(rhi_PoolConfig, max_const_buffer_count), 1024);
    d.add_int("max_texture_count", offsetof(rhi_PoolConfig, max_texture_count), 1024);
    d.add_int("max_sampler_state_count", offsetof(rhi_PoolConfig, max_sampler_state_count), 1024);
    d.finalize();
    return true;
  }();
  (void)built;
  return d;
}

const da::TypeDesc& rhi_DynamicDataConfig::da_desc()
{
  static da::TypeDesc d("dynamic_data", "dynamic_data");
  static const bool built = [] {
    d.add_int("vertex_mem_size", offsetof(rhi_DynamicDataConfig, vertex_mem_size), 0x100000);
    d.add_int("index_mem_size", offsetof(rhi_DynamicDataConfig, index_mem_size), 0x10000);
    d.finalize();
    return true;
  }();
  (void)built;
  return d;
}

const da::TypeDesc& rhi_Config::da_desc()
{
  static da::TypeDesc d("rhi_Config", "rhi_Config");
  static const bool built = [] {
    d.add_bool("debug_runtime", offsetof(rhi_Config, debug_runtime), 0);
    d.add_int("texture_mem_size", offsetof(rhi_Config, texture_mem_size), 0x4000000);
    d.add_int("constbuffer_ringbuf_size", offsetof(rhi_Config, constbuffer_ringbuf_size), 0x200000);
    d.add_struct<rhi_PoolConfig>(nullptr, offsetof(rhi_Config, pool));
    d.add_struct<rhi_DynamicDataConfig>(nullptr, offsetof(rhi_Config, dynamic_data));
    d.finalize();
    return true;
  }();
  (void)built;
  return d;
}

namespace rhi {

namespace {
rhi_Config g_active_config_copy;
bool g_has_active_config = false;
} // namespace

const rhi_Config* active_config() { return g_has_active_config ? &g_active_config_copy : nullptr; }

void set_active_config(const rhi_Config* config)
{
  g_has_active_config = config != nullptr;
  // Null also puts the copy back to defaults, so a pointer kept from active_config then reads
  // defaults.
  g_active_config_copy = config ? *config : rhi_Config{};
}

} // namespace rhi
