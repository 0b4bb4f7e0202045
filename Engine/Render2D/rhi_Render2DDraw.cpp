// Render2D's images, frames and shapes: each appends vertices to its batch; nothing reaches the device
// before the pass end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Core/core_Matrix.h"
#include "Core/dbg_Assert.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Texture.h"

namespace {

// Pairs a frame with the mirroring to draw it under, so draw_frame can let one supplied piece
// stand in for several corners or edges.
struct DrawPiece2D {
  const Render2D::ImageFrame* frame = nullptr;
  uint32_t mirror = MirrorNone;
};

// Corner order: top-left, top-right, bottom-right, bottom-left.
void frame_corner_uvs(const Render2D::ImageFrame& f, float us[4], float vs[4])
{
  // A rotated frame lies in the texture turned by a quarter: going right along the picture raises
  // v, and going down it lowers u. The corner order stays that of the upright picture, so callers
  // need no special case.
  if (f.rotated()) {
    us[0] = f.u_max, vs[0] = f.v_min;
    us[1] = f.u_max, vs[1] = f.v_max;
    us[2] = f.u_min, vs[2] = f.v_max;
    us[3] = f.u_min, vs[3] = f.v_min;
  } else {
    us[0] = f.u_min, vs[0] = f.v_min;
    us[1] = f.u_max, vs[1] = f.v_min;
    us[2] = f.u_max, vs[2] = f.v_max;
    us[3] = f.u_min, vs[3] = f.v_max;
  }
}

// Swaps whole u, v pairs between corners instead of flipping u or v, so it works on rotated frames
// too. It must run after frame_corner_uvs; with both bits set the picture is turned by half a
// circle.
void mirror_corner_uvs(uint32_t mirror, float us[4], float vs[4])
{
  if (mirror & MirrorHorz) {
    std::swap(us[0], us[1]), std::swap(vs[0], vs[1]);
    std::swap(us[3], us[2]), std::swap(vs[3], vs[2]);
  }
  if (mirror & MirrorVert) {
    std::swap(us[0], us[3]), std::swap(vs[0], vs[3]);
    std::swap(us[1], us[2]), std::swap(vs[1], vs[2]);
  }
}

// Gives the size in pixels of the upright picture. With a texture of 256 by 128 and both u and v
// running from 0 to 0.25, the frame is 64 by 32, or 32 by 64 if it is rotated. A dead or invalid
// texture gives zero, which frame_has_pixels turns down.
void frame_size_2d(const Render2D::ImageFrame& f, float* w, float* h)
{
  uint32_t tw = 0, th = 0;
  if (f.texture != rhi::InvalidHandle && rhi::texture_alive(f.texture)) rhi::get_texture_size(f.texture, &tw, &th);
  float fw = float(tw) * (f.u_max - f.u_min), fh = float(th) * (f.v_max - f.v_min);
  if (f.rotated()) std::swap(fw, fh);
  *w = fw;
  *h = fh;
}

// The dummy frame and degenerate pieces have no pixels to spread over a box.
bool frame_has_pixels(const Render2D::ImageFrame* f)
{
  if (!f) return false;
  float w = 0, h = 0;
  frame_size_2d(*f, &w, &h);
  return w >= 1.0f && h >= 1.0f;
}

} // namespace

// Takes the corners in the order top-left, top-right, bottom-right, bottom-left, with y growing
// downwards. If there is no batch or no room in it, the quad is dropped silently.
void Render2D::add_quad(ImageBatch* b, const float xs[4], const float ys[4], const float us[4], const float vs[4],
                        uint32_t color, uint32_t layer)
{
  // ImageBatch::reserve is asked for triangles, not vertices: two of them cover the six vertices
  // written below.
  Vertex2DPTC* v = b ? b->reserve(2) : nullptr;
  if (!v) return;
  const float z = layer_z_2d(layer);
  // Both triangles share the diagonal from top-left to bottom-right.
  static const int order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    const int c = order[i];
    // Screen y grows downwards while vertex y grows upwards, so the sign is turned here and
    // callers keep to screen coordinates.
    v[i] = {xs[c], -ys[c], z, us[c], vs[c], color};
  }
  // Comes after the vertices are written, so a quad that found no room never enters its batch in
  // the sorted list.
  enter_sorted(b);
}

void Render2D::draw_image(const ImageFrame* f, float x, float y, float w, float h, uint32_t layer, float r, float g,
                          float b, float a, uint32_t blend, uint32_t mirror)
{
  if (!f) return;
  ImageBatch* batch = get_batch(layer, f->texture, blend);
  float us[4], vs[4];
  frame_corner_uvs(*f, us, vs);
  mirror_corner_uvs(mirror, us, vs);
  // Half a pixel left and half a pixel down on the screen.
  const float l = x - 0.5f, rr = x + w - 0.5f, t = y + 0.5f, bt = y + h + 0.5f;
  // A 4 by 4 image at 10, 20 covers 9.5 to 13.5 across and 20.5 to 24.5 down; y is still in screen
  // direction here, as add_quad negates it.
  const float xs[4] = {l, rr, rr, l}, ys[4] = {t, t, bt, bt};
  add_quad(batch, xs, ys, us, vs, pack_color_2d(r, g, b, a), layer);
}

void Render2D::draw_image_fitted(const ImageFrame* f, float x, float y, float w, float h, uint32_t layer, float r,
                                 float g, float b, float a, uint32_t blend, uint32_t fit)
{
  // The sizes are divisors below, so empty frames and boxes must be turned away first. The negated
  // comparisons also catch NaN.
  if (!frame_has_pixels(f) || !(w > 0.0f) || !(h > 0.0f)) return;
  float iw = 0, ih = 0;
  frame_size_2d(*f, &iw, &ih);
  const float ia = iw / ih, ba = w / h;
  float qx = x, qy = y, dw = w, dh = h, s = 1.0f;
  if (fit == FitFill) {
    // Fill takes the larger of the two scales, so the box is covered and the excess is cut off
    // evenly on both sides. A 200 by 100 image in a 100 by 100 box gets s = 1 and fh = 0.25, which
    // shows its middle half.
    s = ia > ba ? h / ih : w / iw;
  } else if (fit == FitFit) {
    // Fit shrinks the quad instead of the picture's cut-out. The same 200 by 100 image in a 100 by
    // 100 box becomes 100 by 50, placed 25 down, and both insets come out as zero.
    if (ia > ba) {
      dh = w / ia;
      qy = y + (h - dh) / 2;
      s = w / iw;
    } else {
      dw = ia * h;
      qx = x + (w - dw) / 2;
      s = h / ih;
    }
  } else {
    // Using the picture's own size with s = 1 makes both insets zero, so the whole picture is
    // stretched over the box.
    dw = iw, dh = ih;
  }
  const float fh = 0.5f * (iw - dw / s) / iw, fv = 0.5f * (ih - dh / s) / ih;
  ImageFrame cut = *f;
  const float du = f->u_max - f->u_min, dv = f->v_max - f->v_min;
  // The insets are fractions of the upright picture. In a rotated frame its width runs along v, so
  // the two trade places.
  const float inset_u = du * (f->rotated() ? fv : fh), inset_v = dv * (f->rotated() ? fh : fv);
  cut.u_min += inset_u, cut.u_max -= inset_u;
  cut.v_min += inset_v, cut.v_max -= inset_v;
  const float qw = fit == FitFit ? dw : w, qh = fit == FitFit ? dh : h;
  draw_image(&cut, qx, qy, qw, qh, layer, r, g, b, a, blend, MirrorNone);
}

void Render2D::draw_image_tiled(const ImageFrame* f, const float rect[4], uint32_t layer, float r, float g, float b,
                                float a, uint32_t blend, uint32_t mirror)
{
  if (!frame_has_pixels(f)) return;
  float iw = 0, ih = 0;
  frame_size_2d(*f, &iw, &ih);
  const float top = rect[0], left = rect[1], right = rect[2], bottom = rect[3];
  // Rounds down and adds one, so a tile is shrunk to fit and not enlarged: a width of 100 with
  // 32-pixel tiles gives 4 columns of 25, and a width of 96 also gives 4, of 24 each.
  const int rows = int((bottom - top) / ih + 1), cols = int((right - left) / iw + 1);
  if (rows <= 0 || cols <= 0) return;
  const float ch = (bottom - top) / float(rows), cw = (right - left) / float(cols);
  for (int row = 0; row < rows; ++row)
    for (int col = 0; col < cols; ++col)
      draw_image(f, left + float(col) * cw, top + float(row) * ch, cw, ch, layer, r, g, b, a, blend, mirror);
}

void Render2D::draw_frame(const FrameOptions& opt)
{
  TASSERT_MSG(opt.topleft_corner, "opt.topleft_corner");
  TASSERT_MSG(opt.top_horz, "opt.top_horz");
  TASSERT_MSG(opt.left_vert, "opt.left_vert");
  // These three pieces are the least a frame needs, as the other corners and edges can be mirrored
  // from them. The test repeats the asserts so that the frame is skipped where they do not stop
  // the program.
  if (!opt.topleft_corner || !opt.top_horz || !opt.left_vert) return;

  const DrawPiece2D tl{opt.topleft_corner};
  const DrawPiece2D tr = opt.topright_corner ? DrawPiece2D{opt.topright_corner} : DrawPiece2D{opt.topleft_corner, MirrorHorz};
  const DrawPiece2D bl =
      opt.bottomleft_corner ? DrawPiece2D{opt.bottomleft_corner} : DrawPiece2D{opt.topleft_corner, MirrorVert};
  // A supplied top-right corner is preferred as the source, since it needs only the vertical flip;
  // the top-left one has to be flipped both ways.
  const DrawPiece2D br = opt.bottomright_corner ? DrawPiece2D{opt.bottomright_corner}
                         : opt.topright_corner  ? DrawPiece2D{opt.topright_corner, MirrorVert}
                                                : DrawPiece2D{opt.topleft_corner, MirrorBoth};
  const DrawPiece2D top{opt.top_horz};
  const DrawPiece2D bottom = opt.bottom_horz ? DrawPiece2D{opt.bottom_horz} : DrawPiece2D{opt.top_horz, MirrorVert};
  const DrawPiece2D left{opt.left_vert};
  const DrawPiece2D right = opt.right_vert ? DrawPiece2D{opt.right_vert} : DrawPiece2D{opt.left_vert, MirrorHorz};

  // A piece without pixels (the dummy frame) would divide the box by zero.
  for (const DrawPiece2D* p : {&tl, &tr, &bl, &br, &top, &bottom, &left, &right})
    if (!frame_has_pixels(p->frame)) return;

  float tlw, tlh, trw, trh, blw, blh, brw, brh, tw, th, lw, lh;
  frame_size_2d(*tl.frame, &tlw, &tlh);
  frame_size_2d(*tr.frame, &trw, &trh);
  frame_size_2d(*bl.frame, &blw, &blh);
  frame_size_2d(*br.frame, &brw, &brh);
  frame_size_2d(*top.frame, &tw, &th);
  frame_size_2d(*left.frame, &lw, &lh);
  const float natural_w = tlw + tw + trw, natural_h = tlh + lh + brh;
  // The stretch is the box size over the pieces' own sizes laid end to end. Corners 16 wide around
  // a 32 wide edge make 64, so a box of 128 gives sx = 2 and corners 32 wide, or 16 wide with a
  // scale of 0.5.
  float sx = opt.width / natural_w, sy = opt.height / natural_h;
  // The smaller factor keeps the corners' proportions. The box is still filled, because x2 and y2
  // are measured back from its far sides and the edge pieces take up the difference.
  if (opt.flags & 1u) sx = sy = std::min(sx, sy);
  float x0 = opt.x, x1 = opt.x + sx * tlw * opt.scale, x3 = opt.x + opt.width, x2 = x3 - sx * trw * opt.scale;
  float y0 = opt.y, y1 = opt.y + sy * tlh * opt.scale, y3 = opt.y + opt.height, y2 = y3 - sy * blh * opt.scale;
  // Neighbouring pieces share these edge values, so rounding them once, before drawing, leaves no
  // gaps between the pieces.
  if (opt.flags & 2u)
    for (float* v : {&x0, &x1, &x2, &x3, &y0, &y1, &y2, &y3}) *v = std::floor(*v);

  const uint32_t c = opt.color;
  // draw_image takes floats and packs them again, so the colour is split here with red from the
  // low byte, the order pack_color_2d uses.
  const float r = float(c & 0xFF) / 255.0f, g = float((c >> 8) & 0xFF) / 255.0f, b = float((c >> 16) & 0xFF) / 255.0f,
              a = float(c >> 24) / 255.0f;
  auto piece = [&](const DrawPiece2D& p, float l, float rt, float t, float bt) {
    draw_image(p.frame, l, t, rt - l, bt - t, opt.layer, r, g, b, a, Alpha, p.mirror);
  };
  piece(tl, x0, x1, y0, y1);
  piece(top, x1, x2, y0, y1);
  piece(tr, x2, x3, y0, y1);
  piece(left, x0, x1, y1, y2);
  piece(right, x2, x3, y1, y2);
  piece(bl, x0, x1, y2, y3);
  piece(bottom, x1, x2, y2, y3);
  piece(br, x2, x3, y2, y3);
  // Without a centre piece the inside of the frame stays open.
  if (opt.center) piece(DrawPiece2D{opt.center}, x1, x2, y1, y2);
}

void Render2D::draw_image_xf(const ImageFrame* f, const Matrix3& m, uint32_t layer, uint32_t color, uint32_t blend)
{
  if (!_render_in_progress || !f) return;
  ImageBatch* batch = get_batch(layer, f->texture, blend);
  float pw = 0, ph = 0;
  frame_size_2d(*f, &pw, &ph);
  float us[4], vs[4];
  frame_corner_uvs(*f, us, vs);
  // The corners are in the picture's own pixels with the origin at its top-left, so an identity
  // matrix draws it at natural size there. The matrix is read by rows, with the translation in
  // elements 2 and 5.
  const float px[4] = {0, pw, pw, 0}, py[4] = {0, 0, ph, ph};
  float xs[4], ys[4];
  for (int i = 0; i < 4; ++i) {
    xs[i] = m.m[0] * px[i] + m.m[1] * py[i] + m.m[2];
    ys[i] = m.m[3] * px[i] + m.m[4] * py[i] + m.m[5];
  }
  add_quad(batch, xs, ys, us, vs, color, layer);
}

// Creates the texture on first use and keeps it. After a failed creation the handle stays invalid,
// so the next shape tries again.
bool Render2D::ensure_white_tex()
{
  if (_white_tex != rhi::InvalidHandle) return true;
  rhi::TextureDesc d;
  d.type = rhi::ttTexture2D;
  d.format = rhi::tfA8R8G8B8;
  d.width = d.height = 4;
  _white_tex = rhi::create_texture(d);
  TASSERT_MSG(_white_tex != rhi::InvalidHandle, "_white_tex != rhi::InvalidHandle");
  if (_white_tex == rhi::InvalidHandle) return false;
  if (void* p = rhi::map_texture(_white_tex, 0, 0)) {
    std::memset(p, 0xFF, 4 * 4 * 4);
    rhi::unmap_texture(_white_tex);
  }
  return true;
}

// Solid shapes go through the image batches with the white texture. Its texels are filled alike,
// so the texture coordinates given below do not matter.
void Render2D::draw_triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t layer, uint32_t color,
                             uint32_t blend)
{
  if (!_render_in_progress || !ensure_white_tex()) return;
  ImageBatch* batch = get_batch(layer, _white_tex, blend);
  Vertex2DPTC* v = batch ? batch->reserve(1) : nullptr;
  if (!v) return;
  const float z = layer_z_2d(layer);
  v[0] = {x0, -y0, z, 0, 0, color};
  v[1] = {x1, -y1, z, 0, 1, color};
  v[2] = {x2, -y2, z, 1, 1, color};
  enter_sorted(batch);
}

void Render2D::draw_rect(float x0, float y0, float x1, float y1, uint32_t layer, uint32_t color, bool filled,
                         uint32_t blend_or_param)
{
  if (!_render_in_progress) return;
  const float l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
  // Shapes thinner than one pixel in either direction are skipped, outlines included.
  if (!(r - l >= 1.0f) || !(b - t >= 1.0f)) return;
  if (filled) {
    draw_triangle(l, t, r, b, l, b, layer, color, blend_or_param);
    draw_triangle(l, t, r, t, r, b, layer, color, blend_or_param);
    return;
  }
  // The last argument has two meanings: a blend mode for filled shapes, and the line batch
  // parameter, cut to eight bits, for outlines.
  LineBatch* lines = get_line_batch(layer, uint8_t(blend_or_param));
  Vertex2DPC* v = lines ? lines->reserve(8) : nullptr;
  if (!v) return;
  const float z = layer_z_2d(layer);
  // Each side is a separate line with two ends of its own, so each corner appears twice. Unlike
  // the image batches, the line batch is asked for vertices.
  const float pts[8][2] = {{l, t}, {r, t}, {r, t}, {r, b}, {r, b}, {l, b}, {l, b}, {l, t}};
  for (int i = 0; i < 8; ++i) v[i] = {pts[i][0], -pts[i][1], z, color};
}

void Render2D::draw_rect_v(const Vector2& c0, const Vector2& c1, uint32_t layer, uint32_t color, bool filled,
                           uint32_t blend_or_param)
{
  draw_rect(c0.x, c0.y, c1.x, c1.y, layer, color, filled, blend_or_param);
}

void Render2D::draw_rotated_rect(float x, float y, float w, float h, uint32_t layer, float angle, uint32_t color,
                                 bool filled, uint32_t blend_or_param)
{
  if (!_render_in_progress) return;
  if (!(w >= 1.0f) || !(h >= 1.0f)) return;
  // The angle is in radians, and the rectangle turns about x, y, its first corner, not about its
  // centre. Since y grows downwards, positive angles turn clockwise: at a quarter turn, 10 by 4
  // reaches 10 down and 4 to the left.
  const float c = std::cos(angle), s = std::sin(angle);
  const float p[4][2] = {{x, y},
                         {x + w * c, y + w * s},
                         {x + w * c - h * s, y + w * s + h * c},
                         {x - h * s, y + h * c}};
  if (filled) {
    draw_triangle(p[0][0], p[0][1], p[2][0], p[2][1], p[3][0], p[3][1], layer, color, blend_or_param);
    draw_triangle(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], layer, color, blend_or_param);
    return;
  }
  LineBatch* lines = get_line_batch(layer, uint8_t(blend_or_param));
  Vertex2DPC* v = lines ? lines->reserve(8) : nullptr;
  if (!v) return;
  const float z = layer_z_2d(layer);
  // Side i runs from corner i to the next one, and the modulo closes the outline from corner 3
  // back to corner 0.
  for (int i = 0; i < 4; ++i) {
    v[2 * i] = {p[i][0], -p[i][1], z, color};
    v[2 * i + 1] = {p[(i + 1) % 4][0], -p[(i + 1) % 4][1], z, color};
  }
}
