#pragma once
// The 2-D layer: every image, frame, shape and text of a pass goes into a batch of its layer, blend and
// texture; the pass end sorts the batches far layer first and submits one packet per batch.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Module.h"
#include "Core/core_Vector.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Engine/Render2D/rhi_Drawable2D.h"
#include "render-dx11/rhi_TextureImage.h"

struct Matrix3;
class FontRenderer;

enum HAlign : uint32_t { HAlignLeft = 0, HAlignRight = 1, HAlignCentre = 2 };
enum VAlign : uint32_t { VAlignTop = 0, VAlignBottom = 1, VAlignMiddle = 2 };
enum Mirror : uint32_t { MirrorNone = 0, MirrorHorz = 1, MirrorVert = 2, MirrorBoth = 3 };
enum FitMode : uint32_t { FitFill = 0, FitFit = 1, FitStretch = 2 };

class Render2D : public Module {
public:
  using ImageFrame = rhi::TextureImage::Frame;

  static constexpr uint32_t MaxTexture = 254;
  static constexpr uint32_t CharBufferSize = 2048;

  struct FrameOptions {
    float x = 0, y = 0;
    float width = 0, height = 0;
    uint32_t layer = 10;
    uint32_t color = 0xFFFFFFFFu;
    float scale = 1.0f;
    const ImageFrame* topleft_corner = nullptr;
    const ImageFrame* topright_corner = nullptr;
    const ImageFrame* bottomleft_corner = nullptr;
    const ImageFrame* bottomright_corner = nullptr;
    const ImageFrame* top_horz = nullptr;
    const ImageFrame* bottom_horz = nullptr;
    const ImageFrame* left_vert = nullptr;
    const ImageFrame* right_vert = nullptr;
    const ImageFrame* center = nullptr;
    uint8_t flags = 2; // bit 0 uniform scale, bit 1 snap to whole pixels
  };

  struct TextOptions {
    uint32_t font = 0;
    float x = 0, y = 0;
    float box_width = 0, box_height = 0;
    float angle = 0; // degrees
    uint32_t layer = 10;
    uint32_t color = 0xFFFFFFFFu;
    uint32_t halign = HAlignCentre;
    uint32_t valign = VAlignMiddle;
    uint8_t flags = 0; // bit 0: fit the box height only
  };

  struct TextStyle {
    char16_t name[60] = {};
    uint16_t length = 0;
    float r = 1, g = 1, b = 1, a = 1;
  };

  struct StyleRun {
    uint32_t first = 0;
    uint32_t last = 0; // inclusive
    uint32_t color = 0;
  };

  static Render2D& instance();

  Render2D();
  ~Render2D() override;

  const char* name() const override { return "Render2D"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;

  void begin();
  void end(rhi::Handle list, int32_t scissor_x, int32_t scissor_y, int32_t scissor_w, int32_t scissor_h);

  ImageBatch* get_batch(uint32_t layer, rhi::Handle texture, uint32_t blend);
  LineBatch* get_line_batch(uint32_t layer, uint8_t param);
  uint32_t texture_index(rhi::Handle texture);
  void clear_batches();

  // Images, frames and shapes.
  void draw_image(const ImageFrame* f, float x, float y, float w, float h, uint32_t layer, float r, float g, float b,
                  float a, uint32_t blend = Alpha, uint32_t mirror = MirrorNone);
  void draw_image_fitted(const ImageFrame* f, float x, float y, float w, float h, uint32_t layer, float r, float g,
                         float b, float a, uint32_t blend, uint32_t fit);
  // rect: top, left, right, bottom
  void draw_image_tiled(const ImageFrame* f, const float rect[4], uint32_t layer, float r, float g, float b, float a,
                        uint32_t blend = Alpha, uint32_t mirror = MirrorNone);
  void draw_frame(const FrameOptions& opt);
  void draw_image_xf(const ImageFrame* f, const Matrix3& m, uint32_t layer, uint32_t color, uint32_t blend = Alpha);
  void draw_triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t layer, uint32_t color,
                     uint32_t blend = Alpha);
  void draw_rect(float x0, float y0, float x1, float y1, uint32_t layer, uint32_t color, bool filled,
                 uint32_t blend_or_param = Alpha);
  void draw_rect_v(const Vector2& c0, const Vector2& c1, uint32_t layer, uint32_t color, bool filled,
                   uint32_t blend_or_param = Alpha);
  void draw_rotated_rect(float x, float y, float w, float h, uint32_t layer, float angle, uint32_t color, bool filled,
                         uint32_t blend_or_param = Alpha);

  // Text.
  void draw_text(const TextOptions& opt, const char16_t* text);
  void draw_text_fmt(const TextOptions& opt, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  void draw_text_at(uint32_t font, float x, float y, uint32_t layer, float sx, float sy, float angle, float box_w,
                    float box_h, uint32_t color, uint32_t halign, uint32_t valign, const char* fmt, ...)
      __attribute__((format(printf, 14, 15)));
  void draw_markup_text(uint32_t font, float x, float y, uint32_t layer, float sx, float sy, float angle, float box_w,
                        float box_h, uint32_t color, uint32_t halign, uint32_t valign, const char16_t* text);
  void draw_text_fit_fmt(uint32_t font, float x, float y, uint32_t layer, float box_w, float box_h, uint32_t color,
                         uint32_t halign, uint32_t valign, const char* fmt, ...) __attribute__((format(printf, 11, 12)));
  void measure_text(uint32_t font, const char* text, float* width, float* height);
  void add_text_style(const char* name, float r, float g, float b, float a);
  void clear_text_styles();
  // Copies src into dst (capacity units, terminator included), taking the style tags out and recording
  // a run per styled stretch; the text is cut at the capacity.
  void parse_markup(const char16_t* src, char16_t* dst, uint32_t capacity, Array<StyleRun>& runs) const;
  static void find_font(uint32_t* out, const char* full_name);

  FontRenderer& font_renderer();

  // Read-only views for tools and tests.
  bool render_in_progress() const { return _render_in_progress; }
  bool is_initialized() const { return _initialized; }
  rhi::Handle white_texture() const { return _white_tex; }
  uint32_t texture_count() const { return _texture_list.count(); }
  rhi::Handle texture_set_of(uint32_t index) const;
  // The texture behind a batch's index (InvalidHandle past the list or for a freed slot).
  rhi::Handle texture_at(uint32_t index) const;
  uint32_t sorted_batch_count() const { return _sorted.count(); }
  const Drawable2D* sorted_batch(uint32_t i) const { return i < _sorted.count() ? _sorted[i].batch : nullptr; }
  SortKey2D sorted_key(uint32_t i) const { return i < _sorted.count() ? _sorted[i].key : 0; }
  uint32_t text_style_count() const { return _styles.count(); }
  const TextStyle* text_style(uint32_t i) const { return i < _styles.count() ? &_styles[i] : nullptr; }
  rhi::Handle image_pipeline(uint32_t blend) const;
  rhi::Handle line_pipeline() const { return _line_pipeline; }
  // Packets the last pass end submitted, and batches it skipped for want of vertex memory.
  uint32_t last_packet_count() const { return _last_packets; }
  uint32_t last_skipped_count() const { return _last_skipped; }

  // Called by the image operations once they wrote into a batch.
  void enter_sorted(ImageBatch* b);

private:
  struct TextureEntry {
    rhi::Handle texture;
    rhi::Handle texture_set;
  };
  struct SortedEntry {
    SortKey2D key;
    Drawable2D* batch;
  };

  uint32_t lower_bound(SortKey2D key) const;
  bool ensure_white_tex();
  void add_quad(ImageBatch* b, const float xs[4], const float ys[4], const float us[4], const float vs[4],
                uint32_t color, uint32_t layer);
  // Drops the batches of textures destroyed since they were drawn, so their slots can serve others.
  void drop_dead_textures();
  void submit_image_batch(rhi::Handle list, ImageBatch* b, bool scissor, const int32_t rect[4]);
  void submit_line_batch(rhi::Handle list, LineBatch* b, bool scissor, const int32_t rect[4]);
  void draw_text_boxed(uint32_t font, float x, float y, uint32_t layer, float box_w, float box_h, float angle_deg,
                       uint32_t color, uint32_t halign, uint32_t valign, bool fit_height, const char16_t* text,
                       const StyleRun* runs, uint32_t run_count);

  bool _initialized = false;
  bool _render_in_progress = false;
  rhi::Handle _image_pipeline[3] = {rhi::InvalidHandle, rhi::InvalidHandle, rhi::InvalidHandle};
  rhi::Handle _image_cb[3] = {rhi::InvalidHandle, rhi::InvalidHandle, rhi::InvalidHandle};
  rhi::Handle _image_depth = rhi::InvalidHandle;
  rhi::Handle _image_sampler = rhi::InvalidHandle;
  rhi::Handle _line_pipeline = rhi::InvalidHandle;
  rhi::Handle _line_depth = rhi::InvalidHandle;
  rhi::Handle _line_cb = rhi::InvalidHandle;
  rhi::Handle _white_tex = rhi::InvalidHandle;
  Array<TextureEntry> _texture_list{&mem::tmp_mem()};
  Array<ImageBatch*> _image_batches{&mem::tmp_mem()};
  Array<LineBatch*> _line_batches{&mem::tmp_mem()};
  Array<SortedEntry> _sorted{&mem::tmp_mem()};
  FontRenderer* _font_renderer = nullptr;
  Array<TextStyle> _styles{&mem::tmp_mem()};
  Array<StyleRun> _text_runs{&mem::tmp_mem()};
  Array<StyleRun> _markup_runs{&mem::tmp_mem()};
  uint32_t _last_packets = 0;
  uint32_t _last_skipped = 0;
};

// A 32-bit colour from four floats in 0..1 (clamped), red in the low byte.
uint32_t pack_color_2d(float r, float g, float b, float a);
