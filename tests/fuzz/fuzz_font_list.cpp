// Font-list records arrive in packages: any payload after a valid header must be refused or read into
// fonts whose glyphs are sorted and whose look-ups and measurements stay within what was read.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Core/io_MemStream.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_FontRenderer.h"
#include "resources/rc_Resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  ResourceHeader h;
  h.record_size = uint32_t(16 + size);
  h.class_id = calc_hash("Font2");
  h.version = FontList::Version;
  h.unpacked_size = uint32_t(size);
  std::string bytes(ResourceHeader::Size, '\0');
  h.write(reinterpret_cast<uint8_t*>(&bytes[0]));
  bytes.append(reinterpret_cast<const char*>(data), size);

  FontList list("fuzz-list");
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  if (!list.load(in)) return 0;
  static const char16_t text[] = u"AV To\n\xE9 W";
  for (uint32_t i = 0; i < list.names().count(); ++i) {
    const char* name = list.names().get(i);
    Font2* f = name ? list.find(calc_hash(name)) : nullptr;
    if (!f) continue;
    if (uint64_t(f->glyph_count()) * 34 > size || uint64_t(f->kerning_count()) * 8 > size) std::abort();
    for (uint32_t g = 1; g < f->glyph_count(); ++g)
      if (f->glyph_at(g - 1)->code() >= f->glyph_at(g)->code()) std::abort();
    for (const char16_t* p = text; *p; ++p) {
      const Glyph* g = f->find_glyph(*p);
      if (g && g->code() != *p) std::abort();
      (void)f->kerning(p[0], p[1]);
    }
    FontRenderer fr(f->handle());
    (void)fr.text_width(text);
    (void)fr.text_height(text);
  }
  return 0;
}
