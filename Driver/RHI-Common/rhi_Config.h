#pragma once
// The described render configuration: debug runtime, const-buffer ring, pool capacities and the
// per-frame dynamic geometry memory; and the active copy the device set-up reads.
#include <cstdint>

namespace da {
class TypeDesc;
}

// Capacities of the configurable render object pools ("pool" in configuration files).
struct rhi_PoolConfig {
  int32_t max_vertex_buffer_count = 1024;
  int32_t max_index_buffer_count = 1024;
  int32_t max_const_buffer_count = 1024;
  int32_t max_texture_count = 1024;
  int32_t max_sampler_state_count = 1024;
  static const da::TypeDesc& da_desc();
};

// Size of each buffer of the dynamic vertex and index rings ("dynamic_data").
struct rhi_DynamicDataConfig {
  int32_t vertex_mem_size = 0x100000;
  int32_t index_mem_size = 0x10000;
  static const da::TypeDesc& da_desc();
};

struct rhi_Config {
  uint8_t debug_runtime = 0;
  int32_t texture_mem_size = 0x4000000;
  int32_t constbuffer_ringbuf_size = 0x200000;
  rhi_PoolConfig pool;
  rhi_DynamicDataConfig dynamic_data;
  static const da::TypeDesc& da_desc();
};

namespace rhi {

// Null until the device set-up has copied a configuration.
const rhi_Config* active_config();
// Makes a copy of the configuration the active one; null forgets it.
void set_active_config(const rhi_Config* config);

} // namespace rhi
