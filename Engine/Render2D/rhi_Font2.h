#pragma once
// Bitmap fonts from packages: a font list ("Font2" records) holds named fonts sharing one string table;
// a font holds seven metrics, its glyphs sorted by code and its kerning pairs; a glyph is a rectangle of
// a page texture. Fonts are reached through their handle-table handles, never kept as pointers.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_HashTab.h"
#include "Core/core_NameTable.h"
#include "render-dx11/rhi_TextureImage.h"
#include "resources/rc_Resource.h"

struct Matrix3;
class Font2;

class Glyph {
public:
  Glyph(uint16_t code, uint32_t page_texture);
  virtual ~Glyph() = default;
  Glyph(const Glyph&) = delete;
  Glyph& operator=(const Glyph&) = delete;

  // x offset, y offset, advance, u0, v0, u1, v1, already read by the font.
  void set(int32_t x_offset, int32_t y_offset, uint32_t advance, float u0, float v0, float u1, float v1);
  void draw(const Matrix3& m, uint32_t layer) const;

  uint16_t code() const { return _code; }
  int32_t x_offset() const { return _x_offset; }
  int32_t y_offset() const { return _y_offset; }
  uint32_t advance() const { return _advance; }
  uint32_t page_texture() const { return _tex; }
  const rhi::TextureImage& image() const { return _image; }
  void set_color(uint32_t c) { _color = c; }
  uint32_t color() const { return _color; }

private:
  uint16_t _code;
  uint32_t _color = 0x0FFFFFFFu;
  int32_t _x_offset = 0, _y_offset = 0;
  uint32_t _advance = 0;
  uint32_t _tex;
  rhi::TextureImage _image;
  float _u0 = 0, _v0 = 0, _u1 = 0, _v1 = 0;
};

class Font2 : public Resource {
public:
  static constexpr uint32_t HandleType = 1;

  Font2(const char* full_name, const NameTable* names);
  ~Font2() override;

  void dump(int detail) override;
  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  // Reads the font record from the bytes; false (logged) when a count or index overruns them. Sets
  // *consumed to the record's size.
  bool read(const uint8_t* data, uint32_t size, bool big_endian, uint32_t* consumed);

  const Glyph* find_glyph(uint32_t code) const;
  int32_t kerning(uint32_t first, uint32_t second) const;

  uint32_t handle() const { return _handle; }
  int32_t metric(uint32_t i) const { return i < 7 ? _metrics[i] : 0; }
  int32_t metric1() const { return _metrics[1]; }
  int32_t metric2() const { return _metrics[2]; }
  int32_t metric4() const { return _metrics[4]; }
  int32_t metric5() const { return _metrics[5]; }
  int32_t metric6() const { return _metrics[6]; }
  uint32_t glyph_count() const { return _glyphs.count(); }
  const Glyph* glyph_at(uint32_t i) const { return i < _glyphs.count() ? _glyphs[i].glyph : nullptr; }
  uint32_t kerning_count() const { return _kern_amount.count(); }

  // The font a handle leads to, or null.
  static Font2* from_handle(uint32_t handle);

private:
  struct GlyphEntry {
    uint32_t code;
    Glyph* glyph;
  };
  struct KernPair {
    uint32_t first, second;
  };

  uint32_t _handle = 0;
  const NameTable* _names;
  int32_t _metrics[7] = {};
  Array<GlyphEntry> _glyphs{&mem::tmp_mem()};
  Array<KernPair> _kern_pairs{&mem::tmp_mem()};
  Array<int32_t> _kern_amount{&mem::tmp_mem()};
  // Pair positions sorted by (first, second), equal pairs in record order, so a binary search finds the
  // first listed one.
  Array<uint32_t> _kern_order{&mem::tmp_mem()};
};

class FontList : public Resource {
public:
  static constexpr const char* ClassName = "Font2";
  static constexpr uint8_t Version = 7;

  explicit FontList(const char* name);
  ~FontList() override;

  void dump(int detail) override;
  bool load(io::InStream& s) override;
  bool unload() override;
  bool broadcast_a() override;
  bool broadcast_b() override;

  Font2* find(uint32_t full_name_hash);
  uint32_t font_count() const;
  const NameTable& names() const { return _names; }

  static ::ResourcePool<FontList>& pool();
  static void register_class();
  static void unregister_class();

private:
  NameTable _names{&mem::tmp_mem()};
  HashTab<Font2*> _fonts{&mem::tmp_mem()};
};
