#pragma once
// Texture atlases: many small named images packed onto a few page textures, streamed from
// "TextureAtlas3" records. Each image is a one-frame texture image; wildcard lookups give the frames of
// every matching image in name order.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "render-dx11/rhi_TextureImage.h"
#include "resources/rc_Resource.h"

namespace rhi {

class TextureAtlas : public Resource {
public:
  static constexpr const char* ClassName = "TextureAtlas3";
  static constexpr uint8_t Version = 6;
  static constexpr uint32_t Tag = 0x53474D49; // "IMGS"

  explicit TextureAtlas(const char* name);
  ~TextureAtlas() override;

  bool load(io::InStream& s) override;
  void dump(int detail) override;
  bool unload() override { return true; }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  uint32_t find_images(const char* pattern, Array<TextureImage::Frame>* frames) const;
  uint32_t image_count() const { return _images.count(); }
  uint32_t page_count() const { return _page_textures.count(); }
  uint32_t handle_id() const { return _id; }
  // The image of that exact name, or null.
  const TextureImage* image(const char* name) const;

private:
  struct ImageEntry {
    uint32_t hash;
    TextureImage* image;
  };
  struct NameEntry {
    uint32_t hash;
    const char* text;
  };
  void clear_content();

  uint32_t _id = 0;
  NameTable _names{&mem::str_mem()};
  Array<ImageEntry> _images{&mem::tmp_mem()};
  Array<NameEntry> _index{&mem::tmp_mem()};
  Array<uint32_t> _page_names{&mem::tmp_mem()};
  Array<uint32_t> _page_textures{&mem::tmp_mem()};
};

// The handle-table id of the loaded atlas of that name, 0 when there is none.
uint32_t find_texture_atlas(const char* name);

void register_texture_atlas_class();
void unregister_texture_atlas_class();

} // namespace rhi
