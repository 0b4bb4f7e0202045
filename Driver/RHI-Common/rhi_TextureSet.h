#pragma once
// Texture sets: the up to 16 textures one draw samples, each tagged with the sampler it feeds. Sets are
// shared by their textures, so packets with equal sets are told apart by handle alone.
#include <cstdint>

#include "Core/core_FixedName.h"
#include "Driver/RHI-Common/rhi_Handle.h"

namespace rhi {

constexpr uint32_t MaxSetTextures = 16;

struct TextureSetDesc {
  uint32_t count = 0;
  Handle texture[MaxSetTextures] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                    InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                    InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                    InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  FixedName sampler_name[MaxSetTextures];
};

struct TextureSet {
  uint32_t count = 0;
  Handle texture[MaxSetTextures] = {InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                    InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                    InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle,
                                    InvalidHandle, InvalidHandle, InvalidHandle, InvalidHandle};
  FixedName sampler_name[MaxSetTextures];
  uint32_t refs = 0;
};

// The shared set of the description's textures and sampler names; InvalidHandle for a count of 0 or above
// 16, or a full pool. Only a named slot may be empty: it waits for set_shared_sampler_texture.
Handle create_texture_set(const TextureSetDesc& desc);
void release_texture_set(Handle h);
// In every registered set, the first slot fed by the sampler of that name hash takes the texture.
void set_shared_sampler_texture(uint32_t sampler_name_hash, Handle texture);
// The set, or null for an invalid handle.
const TextureSet* get_texture_set(Handle h);
// Sets in the registry.
uint32_t texture_set_registry_count();

} // namespace rhi
