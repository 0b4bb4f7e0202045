#pragma once
// Font lists baked at run time from the system's DejaVu Sans into one package of their own, so the
// drawing tests show real glyphs without any built content.
#include <string>
#include <utility>
#include <vector>

#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tools/fontbake/fontbake_Baker.h"
#include "tools/pack/pack_Font2.h"
#include "tools/pack/pack_PackageWriter.h"

namespace qw_test {

struct BakedList {
  const char* list;
  std::vector<std::pair<const char*, uint32_t>> fonts; // name and pixel size
};

// True when every list baked and the package loaded under `package`.
inline bool load_baked_fonts(const char* package, const std::vector<BakedList>& lists)
{
  pack::PackageWriter w;
  for (const BakedList& l : lists) {
    fontbake::BakeOptions o;
    o.list = l.list;
    for (const auto& [name, size] : l.fonts) o.fonts.push_back({name, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", size});
    fontbake::BakeResult r;
    std::string error;
    if (!fontbake::bake(o, &r, &error)) return false;
    for (const fontbake::BakedRecord& p : fontbake::page_records(r)) w.add(p.class_name, p.name, p.payload, p.version, 4);
    w.add("Font2", l.list, pack::write_Font2(r.list), pack::Font2Version);
  }
  std::vector<uint8_t> b = w.bytes();
  InMemStream s(b.data(), uint32_t(b.size()));
  return ResourceCache::instance().load_package_once(s, package);
}

} // namespace qw_test
