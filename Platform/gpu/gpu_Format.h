#pragma once
// What each device format is in OpenGL terms and how its bytes are laid out.
#include "Platform/gpu/gpu_Types.h"

namespace gpu {

struct FormatInfo {
  Format format = Format::Unknown;
  uint32_t gl_internal = 0; // sized internal format of textures
  uint32_t gl_format = 0;   // client format for uploads and read-backs
  uint32_t gl_type = 0;     // client type; 0 for block-compressed formats
  uint8_t unit_bytes = 0;   // bytes of a pixel, or of a 4x4 block when block is set
  bool block = false;
  bool depth = false;
  bool alpha_one = false;   // the X8 formats read alpha as one
  bool texture = false;     // usable as a texture
  // Vertex attribute form: components, GL type, normalised, integer.
  uint8_t vertex_components = 0;
  uint32_t vertex_type = 0;
  bool vertex_normalized = false;
  bool vertex_integer = false;
};

// Null for a format the layer does not offer.
const FormatInfo* format_info(Format f);

// Row pitch and size of a w x h level in the format's natural packing.
uint32_t format_row_pitch(const FormatInfo& fi, uint32_t w);
uint32_t format_rows(const FormatInfo& fi, uint32_t h);
uint64_t format_level_size(const FormatInfo& fi, uint32_t w, uint32_t h);

} // namespace gpu
