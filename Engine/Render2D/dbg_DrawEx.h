#pragma once
// Immediate-mode debug drawing: wire spheres, 2-D rectangles and lines and monospaced text in a built-in
// bitmap font, collected per category straight into mapped dynamic vertex buffers and turned into one
// render packet per non-empty category once a frame. Its pipelines also draw other code's debug meshes
// through the three packet preparations. One static layer, main thread only, no lock.
#include <cstdarg>
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_Handle.h"

namespace rhi {

struct RenderPacket;

class DbgDraw {
public:
  enum CategoryIndex : uint32_t { Line3D = 0, Tri2D = 1, Line2D = 2, TextNormal = 3, TextSmall = 4, CategoryCount = 5 };
  enum Growth : uint8_t { growthPending = 1u << 0 }; // bits 1-3: flushes still to wait

  // One kind of primitive for the current frame, in two buffers that alternate between frames.
  struct Category {
    Handle vb[2] = {InvalidHandle, InvalidHandle};
    uint8_t mapped[2] = {0, 0};
    uint32_t cur = 0;
    uint32_t capacity = 0;
    uint8_t* _cur_v = nullptr;
    uint8_t* _end_v = nullptr;
    uint32_t vertex_count = 0;
    const char* name = "";
    uint8_t growth = 0;
    uint8_t small_font = 0;
    // What the kinds differ in: bytes a vertex, the primitive drawn (1 triangle list, 4 line list), the
    // first capacity in vertices.
    uint32_t vertex_size = 16;
    uint32_t primitive = 4;
    uint32_t initial_vertices = 0;

    uint32_t countdown() const { return uint32_t(growth >> 1) & 7u; }
  };

  static constexpr uint32_t SphereSegments = 900;
  static constexpr uint32_t SphereVertices = 2 * SphereSegments;
  static constexpr uint32_t TextCapacity = 255;
  static constexpr uint32_t TextLinesCapacity = 2046;

  // Once; a second call does nothing.
  static void init();
  // Releases every category's buffers (unmapping first) and clears `_inited`; nothing when not up.
  static void shutdown();
  static bool inited();

  // On: the 2-D projection passes z through; off (the state after init): z becomes 1 - z.
  static void set_2d_depth_direct(bool on);

  // The frame's flush into the packet list: initialises first when needed, then the 3-D category with
  // projection x view and the 2-D ones with the window's pixel projection.
  static void render(Handle packet_list, const Matrix4& view, const Matrix4& projection);

  static void sphere(const Matrix4& xform, float radius, uint32_t color);
  static void rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
  static void rect_outline(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
  static void line_2d(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
  // Truncated toward zero first.
  static void line_2d(float x0, float y0, float x1, float y1, uint32_t color);

  // At most 255 characters, the first cell's top-left corner at (x, y); the characters drawn, 0 when the
  // text is empty or there was no room.
  static uint32_t text(int32_t x, int32_t y, uint32_t color, const char* format, ...) TARNIS_PRINTF(4, 5);
  static uint32_t text_v(int32_t x, int32_t y, uint32_t color, const char* format, va_list args);
  // At most 2046 characters split at line feeds, one line step (13 normal, 11 small) apart; the lines.
  static uint32_t text_lines(int32_t x, int32_t y, uint32_t color, const char* format, ...) TARNIS_PRINTF(4, 5);
  static void use_normal_font();
  static void use_small_font();
  static bool small_font();

  // For other code's debug meshes; the packet's buffers, primitive and counts stay the caller's.
  static void prepare_line_packet(RenderPacket& p, const Matrix4& xform);
  static void prepare_wire_packet(RenderPacket& p, const Matrix4& xform, uint32_t color);
  static void prepare_lit_packet(RenderPacket& p, const Matrix4& world, const Matrix4& view_projection,
                                 const float light_dir[3]);

  // What the layer holds, for its users' checks.
  static const Category& category(uint32_t index);
  // 1800 points of three floats, made on first use.
  static const float* unit_sphere();
  static Handle font_texture(bool small);
  static Handle pipeline(uint32_t which); // 0 text, 1 lit, 2 position-colour, 3 position-only
  static Handle no_depth_state();
};

} // namespace rhi
