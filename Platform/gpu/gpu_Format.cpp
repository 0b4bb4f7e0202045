/*
 * Maps each Format to the OpenGL enums, byte size and flags needed to use it as a texture, a
 * vertex element or an index type. Small builders fill one FormatInfo each, and a table built once
 * on first use holds them. Lookups return pointers into that table, and the size functions work
 * from the entry the caller passes in.
 */
#include "Platform/gpu/gpu_Format.h"

#include <GL/glcorearb.h>

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// These tokens belong to an extension, so a core-profile header may lack them. The guard tests
// just the first and defines all three together.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace gpu {

namespace {

FormatInfo tex(Format f, uint32_t internal, uint32_t format, uint32_t type, uint8_t bytes)
{
  FormatInfo fi;
  fi.format = f;
  fi.gl_internal = internal;
  fi.gl_format = format;
  fi.gl_type = type;
  fi.unit_bytes = bytes;
  fi.texture = true;
  return fi;
}

// Takes the entry by value and returns the changed copy, so it can wrap tex() for formats that
// serve as both texture and vertex element.
FormatInfo with_vertex(FormatInfo fi, uint8_t comps, uint32_t type, bool norm, bool integer)
{
  fi.vertex_components = comps;
  fi.vertex_type = type;
  fi.vertex_normalized = norm;
  fi.vertex_integer = integer;
  return fi;
}

FormatInfo vtx(Format f, uint8_t comps, uint32_t type, bool norm, bool integer, uint8_t bytes)
{
  FormatInfo fi;
  fi.format = f;
  fi.unit_bytes = bytes;
  return with_vertex(fi, comps, type, norm, integer);
}

struct Table {
  // Has room for 32 entries, of which 23 are used; add() does not check the bound, so enlarge the
  // array before going past it.
  FormatInfo items[32];
  int count = 0;
  void add(const FormatInfo& fi) { items[count++] = fi; }

  Table()
  {
    add(with_vertex(tex(Format::R32G32B32A32_Float, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16), 4, GL_FLOAT, false, false));
    add(vtx(Format::R32G32B32_Float, 3, GL_FLOAT, false, false, 12));
    add(with_vertex(tex(Format::R16G16B16A16_Float, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8), 4, GL_HALF_FLOAT, false, false));
    add(vtx(Format::R16G16B16A16_SNorm, 4, GL_SHORT, true, false, 8));
    add(with_vertex(tex(Format::R32G32_Float, GL_RG32F, GL_RG, GL_FLOAT, 8), 2, GL_FLOAT, false, false));
    add(vtx(Format::R8G8B8A8_UNorm, 4, GL_UNSIGNED_BYTE, true, false, 4));
    add(vtx(Format::R8G8B8A8_UInt, 4, GL_UNSIGNED_BYTE, false, true, 4));
    add(vtx(Format::R8G8B8A8_SNorm, 4, GL_BYTE, true, false, 4));
    add(with_vertex(tex(Format::R16G16_Float, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4), 2, GL_HALF_FLOAT, false, false));
    add(vtx(Format::R16G16_SNorm, 2, GL_SHORT, true, false, 4));
    add(with_vertex(tex(Format::R32_Float, GL_R32F, GL_RED, GL_FLOAT, 4), 1, GL_FLOAT, false, false));
    add(tex(Format::R16_Float, GL_R16F, GL_RED, GL_HALF_FLOAT, 2));
    add(tex(Format::R8_UNorm, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1));
    // The source bytes are ordered blue first, so GL_BGRA makes OpenGL reorder them into the RGBA8
    // storage.
    add(tex(Format::B8G8R8A8_UNorm, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4));
    FormatInfo x8 = tex(Format::B8G8R8X8_UNorm, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4);
    // The GL enums equal those of B8G8R8A8_UNorm; this flag carries the difference in alpha.
    x8.alpha_one = true;
    add(x8);
    // Compressed uploads take no client format or type, hence the zeros; the byte count is per 4x4
    // block, not per texel.
    FormatInfo bc1 = tex(Format::BC1_UNorm, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8);
    bc1.block = true;
    add(bc1);
    FormatInfo bc2 = tex(Format::BC2_UNorm, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16);
    bc2.block = true;
    add(bc2);
    FormatInfo bc3 = tex(Format::BC3_UNorm, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16);
    bc3.block = true;
    add(bc3);
    FormatInfo d16 = tex(Format::D16_UNorm, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2);
    d16.depth = true;
    add(d16);
    FormatInfo d24 = tex(Format::D24_UNorm_S8_UInt, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4);
    d24.depth = true;
    add(d24);
    FormatInfo d32 = tex(Format::D32_Float, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4);
    d32.depth = true;
    add(d32);
    // Index formats: only their size matters.
    add(vtx(Format::R16_UInt, 0, GL_UNSIGNED_SHORT, false, true, 2));
    add(vtx(Format::R32_UInt, 0, GL_UNSIGNED_INT, false, true, 4));
  }
};

const Table& table()
{
  static const Table t;
  return t;
}

} // namespace

// Linear search that gives null for a format without an entry. The pointer stays valid until the
// program's static objects are destroyed.
const FormatInfo* format_info(Format f)
{
  const Table& t = table();
  for (int i = 0; i < t.count; ++i)
    if (t.items[i].format == f) return &t.items[i];
  return nullptr;
}

uint32_t format_row_pitch(const FormatInfo& fi, uint32_t w)
{
  // Partial blocks count as whole ones: a BC1 row 5 texels wide needs (5 + 3) / 4 = 2 blocks, so
  // 16 bytes.
  if (fi.block) return ((w + 3) / 4) * fi.unit_bytes;
  return w * fi.unit_bytes;
}

uint32_t format_rows(const FormatInfo& fi, uint32_t h)
{
  return fi.block ? (h + 3) / 4 : h;
}

uint64_t format_level_size(const FormatInfo& fi, uint32_t w, uint32_t h)
{
  // Widened before the multiplication so that a large level does not overflow 32 bits. A 5x5 BC1
  // level takes 16 * 2 = 32 bytes.
  return uint64_t(format_row_pitch(fi, w)) * format_rows(fi, h);
}

} // namespace gpu
