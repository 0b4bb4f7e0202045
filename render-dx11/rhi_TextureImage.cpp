/*
 * Fills a texture image with frames and owns the texture sets that bind them. A name or an
 * explicit rectangle becomes one or more frames, then bind_texture_sets creates one set per frame
 * and refreshes the copy of frame 0. That order matters, because the sets are made from the
 * texture handles already stored in the frames. Clearing gives the sets back, so it comes before
 * each refill.
 */
#include "render-dx11/rhi_TextureImage.h"

#include "Core/core_FixedName.h"
#include "Core/core_HandleTable.h"
#include "Core/core_Path.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"

namespace rhi {

namespace {
constexpr const char* image_channel = "rhi::TextureImage";
}

TextureImage::TextureImage() = default;

// The frames' texture sets go with the image: an atlas reloaded many times must not keep them alive.
TextureImage::~TextureImage() { clear(); }

const TextureImage::Frame& TextureImage::dummy_frame()
{
  static const Frame dummy{};
  return dummy;
}

void TextureImage::clear()
{
  // The array holds plain handles, so the sets must be released here before the resize drops them.
  for (Frame& f : _frames)
    if (f.texture_set != InvalidHandle) release_texture_set(f.texture_set);
  _frames.resize(0);
}

void TextureImage::bind_texture_sets()
{
  // Overwrites texture_set without releasing an earlier one: call it once per filling, on frames
  // that own no set yet.
  for (Frame& f : _frames) {
    TextureSetDesc d;
    d.count = 1;
    d.texture[0] = f.texture;
    d.sampler_name[0] = FixedName("albedo");
    f.texture_set = f.texture != InvalidHandle ? create_texture_set(d) : InvalidHandle;
  }
  keep_first();
}

void TextureImage::assign(Handle texture, float u_min, float v_min, float u_max, float v_max, bool rotated)
{
  clear();
  Frame f;
  f.texture = texture;
  f.u_min = u_min;
  f.v_min = v_min;
  f.u_max = u_max;
  f.v_max = v_max;
  f.flags = rotated ? 1 : 0;
  _frames.add(1, &f);
  bind_texture_sets();
}

uint32_t TextureImage::construct(const char* name)
{
  Array<char> atlas(&mem::str_mem()), image(&mem::str_mem());
  StringUtil::split_ext(name ? name : "", &atlas, &image);
  const char* atlas_part = atlas.count() ? atlas.begin() : "";
  const char* image_part = image.count() ? image.begin() : "";
  // This return comes before the clear, so a rejected name leaves the present frames in place.
  // Past the clear, a failed lookup leaves the image empty.
  if (!*atlas_part) {
    Log::warning(image_channel,
                 "invalid image name (\"%s\"), ignoring construction (name must be in \"atlas.image\" format)\n",
                 name ? name : "");
    return 0;
  }
  clear();
  if (!*image_part) {
    const uint32_t id = find_texture(name);
    const Texture* t = id ? static_cast<const Texture*>(HandleTable::global().get(id)) : nullptr;
    if (!t) return 0;
    Frame f;
    f.texture = t->get_handle();
    // u_min and v_min keep their default 0, so the frame spans the whole texture.
    f.u_max = f.v_max = 1;
    _frames.add(1, &f);
    bind_texture_sets();
    return 1;
  }
  const uint32_t id = find_texture_atlas(atlas_part);
  TextureAtlas* a = id ? static_cast<TextureAtlas*>(HandleTable::global().get(id)) : nullptr;
  if (!a) {
    Log::error(image_channel, "tex-atlas \"%s\" not found\n", atlas_part);
    return 0;
  }
  const uint32_t n = a->find_images(image_part, &_frames);
  if (n == 0) Log::warning(image_channel, "atlas \"%s\" has no image(s) named \"%s\"\n", atlas_part, image_part);
  bind_texture_sets();
  return n;
}

const TextureImage::Frame& TextureImage::missing_frame(uint32_t index) const
{
  Log::warning(image_channel, "invalid frame requested (%u/%u),returning dummy\n", index, _frames.count());
  return dummy_frame();
}

void TextureImage::frame_pixel_size(const Frame& f, float* width, float* height) const
{
  uint32_t w = 0, h = 0;
  if (const Texture* t = Texture::from_handle(f.texture)) t->get_size(&w, &h);
  else get_texture_size(f.texture, &w, &h); // a texture made by code: its own size
  // On a 1024x512 page, a rectangle 0.25 wide in u and v measures 256x128 upright, and 128x256
  // when rotated.
  const float du = f.u_max - f.u_min, dv = f.v_max - f.v_min;
  // Turned a quarter: the picture's width lies along the page's v, its height along u.
  *width = f.rotated() ? float(h) * dv : float(w) * du;
  *height = f.rotated() ? float(w) * du : float(h) * dv;
}

} // namespace rhi
