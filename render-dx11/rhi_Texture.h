#pragma once
// Textures: device textures in the render interface's pool, named by handles, made from descriptions or
// streamed from "Texture3" records; the table from a texture handle back to the resource that owns it.
#include <cstdint>
#include <vector>

#include "Driver/RHI-Common/rhi_Handle.h"
#include "resources/rc_Resource.h"

namespace gpu {
class DeviceContext;
class RenderTargetView;
class DepthStencilView;
class ShaderResourceView;
class Texture2D;
} // namespace gpu

namespace io {
class InStream;
}

namespace rhi {

enum TextureType : uint32_t { ttTexture1D = 1, ttTexture2D = 2, ttTextureCube = 3 };

enum TextureFormat : uint32_t {
  tfA8R8G8B8 = 1,
  tfX8R8G8B8 = 2,
  tfDXT1 = 11,
  tfDXT3 = 13,
  tfDXT5 = 15,
  tfA8 = 20,
  tfNone = 84, // names no format: a description's owner sets the real one
};

enum TextureFlags : uint8_t { tfRenderTarget = 1u << 0, tfFromRecord = 1u << 1, tfGenerateMips = 1u << 2 };

constexpr uint32_t MaxTextureSubresources = 128;

struct TextureDesc {
  uint32_t type = ttTexture2D;
  uint32_t format = tfNone;
  uint32_t width = 0, height = 0;
  uint32_t mip_count = 0; // index of the last level
  const void* data[MaxTextureSubresources] = {};
  uint8_t flags = 0;
  const char* name = "<unnamed>";
};

// Row pitch and byte size of a level of w x h pixels; 0 for formats that carry no data here.
uint32_t texture_row_pitch(uint32_t format, uint32_t w);
uint32_t texture_level_size(uint32_t format, uint32_t w, uint32_t h);
bool is_depth_format(uint32_t format);

void init_texture_pool();
Handle create_texture(const TextureDesc& desc);
void destroy_texture(Handle h);
// Quiet: true while the handle names a live texture (no assertion for a stale one).
bool texture_alive(Handle h);
void* map_texture(Handle h, uint32_t level, uint32_t face);
void unmap_texture(Handle h);
void bind_texture(Handle h, uint32_t slot, gpu::DeviceContext* context);
gpu::RenderTargetView* get_render_target_view(Handle h, uint32_t level, uint32_t face, gpu::DeviceContext* context);
gpu::DepthStencilView* get_depth_stencil_view(Handle h);
gpu::ShaderResourceView* get_shader_resource_view(Handle h);
gpu::Texture2D* get_device_texture(Handle h);
void get_texture_size(Handle h, uint32_t* width, uint32_t* height);
// The level count the device holds (a generated chain's real length).
uint32_t texture_level_count(Handle h);
// The format it was made with (tfNone for a stale handle).
uint32_t texture_format(Handle h);
// Level `level` of the first face as the device holds it, rows packed, into out; waits for the device.
// False when the handle or the level is not there.
bool read_texture_level(Handle h, uint32_t level, std::vector<uint8_t>* out);
uint32_t texture_pool_capacity();

// A "Texture3" record read and checked, before any device work: every level's bytes, the grid.
struct TextureRecord {
  TextureDesc desc;
  uint32_t face_count = 1;
  std::vector<std::vector<uint8_t>> levels; // face-major
  uint32_t grid_size = 0;
  std::vector<uint8_t> grid;
};

// Reads the record after its resource header; false (logged on "rhi.Texture") when it is damaged.
bool read_texture_record(io::InStream& s, const char* name, TextureRecord* out);

class Texture : public Resource {
public:
  static constexpr const char* ClassName = "Texture3";
  static constexpr uint8_t Version = 3;

  explicit Texture(const char* name);
  ~Texture() override;

  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  Handle get_handle() const { return _texture; }
  void get_size(uint32_t* w, uint32_t* h) const
  {
    *w = _desc.width;
    *h = _desc.height;
  }
  const TextureDesc& desc() const { return _desc; }
  uint32_t grid_size() const { return _grid_size; }
  const uint8_t* grid() const { return _grid; }
  uint32_t handle_id() const { return _id; }

  static Texture* from_handle(Handle h);
  static ::ResourcePool<Texture>& pool();
  static void register_class();

private:
  uint32_t _id = 0;
  TextureDesc _desc;
  Handle _texture = InvalidHandle;
  uint32_t _grid_size = 0;
  uint8_t* _grid = nullptr;
};

// The handle-table id of the loaded texture resource of that name, 0 when there is none.
uint32_t find_texture(const char* name);

} // namespace rhi
