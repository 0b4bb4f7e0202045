/*
 * Turns packaged font records into fonts that are found by name hash and glyphs that can be drawn.
 * FontList::load takes the rest of the stream into one buffer, reads the name table first, then
 * lets Font2::read take each font's part and report how far it got. Glyphs and kerning pairs end
 * up in sorted order, so lookups during layout are binary searches. A font is in the handle table
 * from construction to destruction, and the list destroys the fonts it made. A load that fails
 * leaves no fonts behind.
 */
#include "Engine/Render2D/rhi_Font2.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/core_Hash.h"
#include "Core/core_Matrix.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"

namespace {

constexpr const char* fontlist_channel = "FontList";
// Bytes of one glyph record: a 16-bit code, four 32-bit values (page name index, x offset, y
// offset, advance) and four floats, 34 in all. It must match the reads in Font2::read, which rely
// on a size check made with it.
constexpr uint32_t FontGlyphEntrySize = 2 + 4 + 4 + 4 + 4 + 16;
constexpr uint32_t FontKernPairSize = 8;

// Bounds-checked reads over a record's bytes: a read past the end sets `bad` and gives 0.
struct FontBytes {
  const uint8_t* p;
  uint32_t size;
  uint32_t at = 0;
  bool big = false;
  // Stays set once set: need() then refuses later reads too, even ones that would fit, so several
  // reads can share one test at the end.
  bool bad = false;

  uint32_t left() const { return size - at; }
  // n is 64-bit so that a count times an entry size cannot wrap: 0x80000000 glyphs of 34 bytes
  // would come out as 0 in 32 bits and pass.
  bool need(uint64_t n)
  {
    if (n > left()) bad = true;
    return !bad;
  }
  uint32_t u32()
  {
    if (!need(4)) return 0;
    const uint8_t* b = p + at;
    at += 4;
    return big ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
               : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
  }
  uint16_t u16()
  {
    if (!need(2)) return 0;
    const uint8_t* b = p + at;
    at += 2;
    return big ? uint16_t(b[0] << 8 | b[1]) : uint16_t(b[1] << 8 | b[0]);
  }
  int32_t i32() { return int32_t(u32()); }
  float f32()
  {
    const uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

// Font pixels beyond this are no real font's; kept within it, no layout sum of a text can overflow.
int32_t font_units(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32767, 32767)); }

std::vector<uint8_t> font_rest_of(io::InStream& s)
{
  std::vector<uint8_t> bytes(s.size() > s.tell() ? s.size() - s.tell() : 0);
  if (!bytes.empty()) bytes.resize(s.read(uint32_t(bytes.size()), bytes.data()));
  return bytes;
}

::ResourcePool<FontList>*& fontlist_pool_slot()
{
  static ::ResourcePool<FontList>* pool = nullptr;
  return pool;
}

} // namespace

// --- Glyph ---

Glyph::Glyph(uint16_t code, uint32_t page_texture) : _code(code), _tex(page_texture) {}

void Glyph::set(int32_t x_offset, int32_t y_offset, uint32_t advance, float u0, float v0, float u1, float v1)
{
  _x_offset = x_offset;
  _y_offset = y_offset;
  _advance = advance;
  _u0 = u0;
  _v0 = v0;
  _u1 = u1;
  _v1 = v1;
  // Cleared first, so a page that is missing or has no valid handle leaves no earlier frame
  // behind.
  _image.clear();
  const rhi::Texture* t = _tex ? static_cast<const rhi::Texture*>(HandleTable::global().get(_tex)) : nullptr;
  if (t && t->get_handle() != rhi::InvalidHandle) _image.assign(t->get_handle(), u0, v0, u1, v1, false);
}

void Glyph::draw(const Matrix3& m, uint32_t layer) const
{
  // A glyph without its page has nothing to show; its advance still counts in the layout.
  if (!_tex) return;
  const rhi::TextureImage::Frame& f = _image.frame(0);
  Render2D::instance().draw_image_xf(&f, m, layer, _color, Alpha);
}

// --- Font2 ---

Font2::Font2(const char* full_name, const NameTable* names) : Resource(full_name), _names(names)
{
  _handle = HandleTable::global().add(this, HandleType);
}

Font2::~Font2()
{
  unload();
  if (_handle) HandleTable::global().remove(_handle);
}

Font2* Font2::from_handle(uint32_t handle)
{
  return handle ? static_cast<Font2*>(HandleTable::global().get(handle)) : nullptr;
}

void Font2::dump(int)
{
  Log::print("    glyphs (%u) :\n", _glyphs.count());
  for (const GlyphEntry& e : _glyphs) Log::print("      %04X (%d)\n", e.code, int(e.code));
}

bool Font2::load(io::InStream& s)
{
  std::vector<uint8_t> bytes = font_rest_of(s);
  uint32_t used = 0;
  return read(bytes.data(), uint32_t(bytes.size()), s.byte_order() == io::BigEndian, &used);
}

bool Font2::unload()
{
  // The array holds bare pointers, so emptying it right after keeps a second unload, such as the
  // destructor's, from destroying the glyphs twice. The metrics and the handle stay.
  for (GlyphEntry& e : _glyphs) mem::tmp_mem().destroy(e.glyph);
  _glyphs.resize(0);
  _kern_pairs.resize(0);
  _kern_amount.resize(0);
  _kern_order.resize(0);
  return true;
}

bool Font2::read(const uint8_t* data, uint32_t size, bool big_endian, uint32_t* consumed)
{
  unload();
  FontBytes r{data, size};
  r.big = big_endian;
  for (int32_t& m : _metrics) m = font_units(r.i32());
  const uint32_t glyphs = r.u32();
  // Checks the whole glyph block up front, so the reads in the loop below cannot run out. The
  // kerning block gets the same check.
  if (r.bad || !r.need(uint64_t(glyphs) * FontGlyphEntrySize)) {
    Log::error(fontlist_channel, "\"%s\": %u glyphs overrun the record\n", _name.c_str(), glyphs);
    return false;
  }
  for (uint32_t i = 0; i < glyphs; ++i) {
    const uint16_t code = r.u16();
    const uint32_t page = r.u32();
    const int32_t xo = font_units(r.i32()), yo = font_units(r.i32());
    // Read as unsigned before the clamp, so an advance is never negative: 0xFFFFFFFF becomes
    // 32767, not -1.
    const uint32_t adv = uint32_t(font_units(r.u32()));
    const float u0 = r.f32(), v0 = r.f32(), u1 = r.f32(), v1 = r.f32();
    const char* page_name = _names ? _names->get(page) : nullptr;
    const uint32_t tex = page_name ? rhi::find_texture(page_name) : 0;
    if (!tex)
      Log::warning(fontlist_channel, "\"%s\": glyph %04X: page texture \"%s\" not loaded\n", _name.c_str(), code,
                   page_name ? page_name : "");
    Glyph* g = mem::tmp_mem().make<Glyph>(code, tex);
    if (!g) {
      Log::error(fontlist_channel, "\"%s\": no memory for glyph %04X\n", _name.c_str(), code);
      unload();
      return false;
    }
    g->set(xo, yo, adv, u0, v0, u1, v1);
    // Finds the first entry whose code is not below the new one, which keeps _glyphs sorted as
    // find_glyph needs. With codes 65, 67 and 70 present, 68 goes in at 2.
    uint32_t lo = 0, hi = _glyphs.count();
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (_glyphs[mid].code < code) lo = mid + 1;
      else hi = mid;
    }
    // When a code is listed twice, the later glyph takes the place of the earlier one.
    if (lo < _glyphs.count() && _glyphs[lo].code == code) {
      mem::tmp_mem().destroy(_glyphs[lo].glyph);
      _glyphs[lo].glyph = g;
    } else {
      const GlyphEntry e{code, g};
      _glyphs.insert(lo, 1, &e);
    }
  }
  const uint32_t pairs = r.u32();
  if (r.bad || !r.need(uint64_t(pairs) * FontKernPairSize)) {
    Log::error(fontlist_channel, "\"%s\": %u kerning pairs overrun the record\n", _name.c_str(), pairs);
    unload();
    return false;
  }
  _kern_pairs.resize(pairs);
  _kern_amount.resize(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    const uint32_t a = r.u16(), b = r.u16();
    _kern_pairs[i] = {a, b};
    _kern_amount[i] = font_units(r.i32());
  }
  _kern_order.resize(pairs);
  for (uint32_t i = 0; i < pairs; ++i) _kern_order[i] = i;
  // With first in the high half and second in the low half, one compare orders by both: (65, 86)
  // sorts after (65, 84) and before (66, 1).
  auto key = [this](uint32_t i) { return uint64_t(_kern_pairs[i].first) << 32 | _kern_pairs[i].second; };
  std::stable_sort(_kern_order.begin(), _kern_order.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
  *consumed = r.at;
  // The consumed size is set on success only; FontList::load steps by it to the next font.
  return true;
}

const Glyph* Font2::find_glyph(uint32_t code) const
{
  uint32_t lo = 0, hi = _glyphs.count();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (_glyphs[mid].code < code) lo = mid + 1;
    else hi = mid;
  }
  // lo equals the count when all codes are smaller, hence the range test before the entry is read.
  return lo < _glyphs.count() && _glyphs[lo].code == code ? _glyphs[lo].glyph : nullptr;
}

int32_t Font2::kerning(uint32_t first, uint32_t second) const
{
  // Both codes are cut to 16 bits, their width in the record. For a pair listed twice, with -2 and
  // then -3, the search gives -2; glyphs do the opposite and keep the last.
  const uint64_t want = uint64_t(first & 0xFFFF) << 32 | (second & 0xFFFF);
  uint32_t lo = 0, hi = _kern_order.count();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    const KernPair& p = _kern_pairs[_kern_order[mid]];
    if ((uint64_t(p.first) << 32 | p.second) < want) lo = mid + 1;
    else hi = mid;
  }
  if (lo == _kern_order.count()) return 0;
  const KernPair& p = _kern_pairs[_kern_order[lo]];
  return (uint64_t(p.first) << 32 | p.second) == want ? _kern_amount[_kern_order[lo]] : 0;
}

// --- FontList ---

FontList::FontList(const char* name) : Resource(name) {}

FontList::~FontList() { unload(); }

::ResourcePool<FontList>& FontList::pool()
{
  ::ResourcePool<FontList>*& p = fontlist_pool_slot();
  if (!p) p = new ::ResourcePool<FontList>(ClassName, 64);
  return *p;
}

void FontList::register_class()
{
  ResourceCache& c = ResourceCache::instance();
  if (!c.initialized()) c.initialize();
  if (!c.class_pool(calc_hash(ClassName))) c.register_class(&pool());
}

void FontList::unregister_class()
{
  ResourceCache& c = ResourceCache::instance();
  // Takes out only this class's own pool; another one registered under the same name stays.
  if (c.class_pool(calc_hash(ClassName)) == &pool()) c.unregister_class(&pool());
}

uint32_t FontList::font_count() const
{
  uint32_t n = 0;
  // A zero key marks an empty slot, which is why find() refuses hash 0 and load() stores no font
  // under it.
  for (uint32_t i = 0; i < _fonts.slot_count(); ++i)
    if (_fonts.slots()[i].key) ++n;
  return n;
}

Font2* FontList::find(uint32_t full_name_hash)
{
  if (!full_name_hash) return nullptr;
  auto* e = _fonts.find(full_name_hash);
  return e ? e->value : nullptr;
}

void FontList::dump(int detail)
{
  Log::print("%s\n", _name.c_str());
  for (uint32_t i = 0; i < _fonts.slot_count(); ++i) {
    Font2* f = _fonts.slots()[i].key ? _fonts.slots()[i].value : nullptr;
    if (!f) continue;
    Log::print("  \"%s\"\n", f->name().c_str());
    f->dump(detail);
  }
}

bool FontList::unload()
{
  bool ok = true;
  for (uint32_t i = 0; i < _fonts.slot_count(); ++i) {
    if (!_fonts.slots()[i].key) continue;
    Font2* f = _fonts.slots()[i].value;
    if (f) {
      if (!f->unload()) ok = false;
      mem::tmp_mem().destroy(f);
    }
    _fonts.remove_entry(i);
  }
  // Cleared after the fonts are gone, because each of them holds a pointer to this table.
  _names.clear();
  return ok;
}

bool FontList::broadcast_a()
{
  // A failure is noted but does not stop the walk, so the fonts after it still get the call.
  bool ok = true;
  for (uint32_t i = 0; i < _fonts.slot_count(); ++i)
    if (_fonts.slots()[i].key && _fonts.slots()[i].value && !_fonts.slots()[i].value->broadcast_a()) ok = false;
  return ok;
}

bool FontList::broadcast_b()
{
  bool ok = true;
  for (uint32_t i = 0; i < _fonts.slot_count(); ++i)
    if (_fonts.slots()[i].key && _fonts.slots()[i].value && !_fonts.slots()[i].value->broadcast_b()) ok = false;
  return ok;
}

bool FontList::load(io::InStream& s)
{
  unload();
  ResourceHeader h;
  if (!read_resource_header(s, *this, fontlist_channel, Version, &h)) return false;
  std::vector<uint8_t> bytes = font_rest_of(s);
  FontBytes r{bytes.data(), uint32_t(bytes.size())};
  r.big = s.byte_order() == io::BigEndian;
  uint32_t used = 0;
  if (!_names.read(bytes.data(), uint32_t(bytes.size()), &used)) {
    Log::error(fontlist_channel, "\"%s\": damaged name table\n", _name.c_str());
    return false;
  }
  r.at = used;
  const uint32_t fonts = r.u32();
  // Each font takes at least its name index, seven metrics and two counts.
  if (r.bad || !r.need(uint64_t(fonts) * (4 + 28 + 8))) {
    Log::error(fontlist_channel, "\"%s\": %u fonts overrun the record\n", _name.c_str(), fonts);
    unload();
    return false;
  }
  for (uint32_t i = 0; i < fonts; ++i) {
    const uint32_t name_index = r.u32();
    const char* font_name = _names.get(name_index);
    if (r.bad || !font_name || !*font_name) {
      Log::error(fontlist_channel, "\"%s\": font %u has no name\n", _name.c_str(), i);
      unload();
      return false;
    }
    Font2* f = mem::tmp_mem().make<Font2>(font_name, &_names);
    uint32_t font_size = 0;
    // The font sees only the bytes from the cursor on, so its counts are checked against the end
    // of the whole record. If it fails, the fonts read before it are dropped too.
    if (!f || !f->read(bytes.data() + r.at, r.left(), r.big, &font_size)) {
      mem::tmp_mem().destroy(f);
      unload();
      return false;
    }
    // Moves on before the key is looked at, so a font skipped for a zero hash still leaves the
    // cursor at the next one.
    r.at += font_size;
    const uint32_t key = calc_hash(font_name);
    TASSERT_MSG(key != 0, "key != 0");
    if (!key) {
      mem::tmp_mem().destroy(f);
      continue;
    }
    // Names that hash alike share one slot: the later font replaces the earlier, whose destructor
    // takes its handle out of the table.
    auto* old = _fonts.find(key);
    if (old) {
      mem::tmp_mem().destroy(old->value);
      old->value = f;
    } else if (_fonts.insert(key, f) == HashTab<Font2*>::NoEntry) {
      mem::tmp_mem().destroy(f);
    }
  }
  _mem_primary = 0;
  _mem_secondary = h.unpacked_size + 64;
  return true;
}
