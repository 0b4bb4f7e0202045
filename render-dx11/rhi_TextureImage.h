#pragma once
// Texture images: what billboards, particles and the 2-D layer draw, a list of frames, each a texture, a
// rectangle of it and the texture set that binds it to the "albedo" sampler. Made from a texture's name
// (one frame over all of it) or from "atlas.image" names whose image part may hold wildcards.
#include <cstdint>

#include "Core/core_Array.h"
#include "Driver/RHI-Common/rhi_Handle.h"

namespace rhi {

class TextureImage {
public:
  struct Frame {
    Handle texture = InvalidHandle;
    Handle texture_set = InvalidHandle;
    float u_min = 0, v_min = 0, u_max = 0, v_max = 0;
    uint8_t flags = 0; // bit 0 rotated: the picture's width runs along v
    bool rotated() const { return (flags & 1u) != 0; }
  };

  TextureImage();
  virtual ~TextureImage();
  TextureImage(const TextureImage&) = delete;
  TextureImage& operator=(const TextureImage&) = delete;

  uint32_t construct(const char* name);
  void assign(Handle texture, float u_min, float v_min, float u_max, float v_max, bool rotated);
  void clear();
  void bind_texture_sets();
  uint32_t frame_count() const { return _frames.count(); }
  // An index past the frames warns and gives the dummy frame. Frame 0 is read from the image itself:
  // one-frame images are the common case, and a drawer then needs no second block.
  const Frame& frame(uint32_t index) const
  {
    if (index >= _frames.count()) return missing_frame(index);
    return index ? _frames.begin()[index] : _first;
  }
  void frame_pixel_size(const Frame& f, float* width, float* height) const;

  const Array<Frame>& frames() const { return _frames; }

  static const Frame& dummy_frame();

private:
  const Frame& missing_frame(uint32_t index) const;
  // Every filling of the frames ends in bind_texture_sets, which calls this; emptied, frame 0 is not read.
  void keep_first()
  {
    if (_frames.count()) _first = _frames.begin()[0];
  }

  Array<Frame> _frames{&mem::tmp_mem()};
  // A copy of frame 0 while there is one.
  Frame _first;
};

} // namespace rhi
