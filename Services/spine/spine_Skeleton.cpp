/*
 * Turns atlas text and a JSON or binary skeleton into plain data, then poses instances of it and
 * works out their vertices in world space. Both skeleton forms become the same value tree, and one
 * reader checks that tree while filling SkeletonData, so the posing code can index without checks
 * of its own. The data points into the atlas and an instance points into the data, so the atlas
 * must outlive the data and the data the instance. Attachments show once a skin is set and the
 * setup pose is taken again. World transforms must be updated before vertices or bounds are
 * computed.
 */
#include "Services/spine/spine_Skeleton.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/dbg_Log.h"
#include "Services/spine/spine_Json.h"

namespace sk2d {

namespace {

constexpr const char* Channel = "spine";
constexpr float DegRad = 3.14159265358979f / 180.0f;

// --- atlas text ---

struct LineReader {
  const char* p;
  const char* end;
  // The text needs no terminator, as end stops the scan. A last line without a newline is still
  // returned, and a newline at the very end adds no empty line. The carriage return of a CRLF file
  // is dropped with the other trailing blanks; leading blanks stay for trimmed() to remove.
  bool next(std::string* line)
  {
    if (p >= end) return false;
    const char* e = p;
    while (e < end && *e != '\n') ++e;
    const char* b = p;
    p = e < end ? e + 1 : e;
    while (e > b && (e[-1] == '\r' || e[-1] == ' ' || e[-1] == '\t')) --e;
    line->assign(b, size_t(e - b));
    return true;
  }
};

std::string trimmed(const std::string& s)
{
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// "key: a, b" into the key and up to 4 integer values; false for a line without ':'.
bool split_key(const std::string& line, std::string* key, std::string* value)
{
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  *key = trimmed(line.substr(0, colon));
  *value = trimmed(line.substr(colon + 1));
  return true;
}

// Reads exactly n integers parted by commas: with n = 2, "64, 32" passes while "64", "64,32,1" and
// "64,32x" fail. The bound of a million either way also catches the saturated result strtol gives
// on overflow, and keeps later sums such as r.x + rw within int32_t. On failure out may be partly
// written, so use it only after true.
bool parse_ints(const std::string& value, int32_t* out, int n)
{
  const char* p = value.c_str();
  for (int i = 0; i < n; ++i) {
    char* stop = nullptr;
    const long v = std::strtol(p, &stop, 10);
    if (stop == p || v < -1000000 || v > 1000000) return false;
    out[i] = int32_t(v);
    p = stop;
    while (*p == ' ') ++p;
    if (i + 1 < n) {
      if (*p != ',') return false;
      ++p;
    }
  }
  while (*p == ' ') ++p;
  return *p == 0;
}

void region_texture_coords(AtlasRegion& r, const AtlasPage& page)
{
  // A page the hook left without a size has no coordinates to give.
  const float w = page.width > 0 ? float(page.width) : 0.0f, h = page.height > 0 ? float(page.height) : 0.0f;
  // The region's size is stored as if upright, so a turned region covers height by width on its
  // page. A turned 64 x 32 region at 0,0 on a 128 x 128 page gets u2 = 32 / 128 = 0.25 and v2 = 64
  // / 128 = 0.5.
  const int32_t rw = r.rotate ? r.height : r.width, rh = r.rotate ? r.width : r.height;
  r.u = w > 0 ? float(r.x) / w : 0.0f;
  r.v = h > 0 ? float(r.y) / h : 0.0f;
  r.u2 = w > 0 ? float(r.x + rw) / w : 0.0f;
  r.v2 = h > 0 ? float(r.y + rh) / h : 0.0f;
}

// Frees the half-built atlas, so the caller must return at once and not touch it, its pages or its
// regions again.
bool atlas_fail(Atlas* a, uint32_t line, const char* what)
{
  Log::error(Channel, "atlas line %u: %s\n", line, what);
  delete a;
  return false;
}

// --- JSON skeleton ---

bool parse_color(const std::string& text, Color* out)
{
  // Six digits leave alpha at its initial 1, eight set it too: "FF800040" gives 1, 128 / 255 =
  // 0.502, 0 and 64 / 255 = 0.251.
  if (text.size() != 8 && text.size() != 6) return false;
  float c[4] = {1, 1, 1, 1};
  for (size_t i = 0; i < text.size() / 2; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    char* stop = nullptr;
    const long v = std::strtol(pair, &stop, 16);
    // strtol stops at the first character that is no hex digit, so "0G" ends at pair + 1 and is
    // refused.
    if (stop != pair + 2) return false;
    c[i] = float(v) / 255.0f;
  }
  *out = Color{c[0], c[1], c[2], c[3]};
  return true;
}

// Must run as bones, slots, skins, animations: slots look up bones by name, and skins look up
// slots and check bone numbers. A step logs and returns false at its first error, leaving data
// partly filled for read_skeleton_tree to delete. atlas may be null as long as no region or mesh
// attachment is read.
struct JsonSkeletonReader {
  const Atlas* atlas;
  SkeletonData* data;

  bool fail(const std::string& what)
  {
    Log::error(Channel, "skeleton JSON: %s\n", what.c_str());
    return false;
  }

  // The first match wins, so a later bone of the same name cannot be reached by name. While
  // bones() runs, the list holds just the bones read so far.
  int32_t bone_index(const std::string& name) const
  {
    for (size_t i = 0; i < data->bones.size(); ++i)
      if (data->bones[i].name == name) return int32_t(i);
    return -1;
  }
  int32_t slot_index(const std::string& name) const
  {
    for (size_t i = 0; i < data->slots.size(); ++i)
      if (data->slots[i].name == name) return int32_t(i);
    return -1;
  }

  // Replaces *out with the array's numbers. A missing member fails like one of the wrong kind, but
  // an empty array passes, so a caller that needs entries must check for them.
  bool floats(const JsonValue* v, std::vector<float>* out, const char* what)
  {
    if (!v || v->kind != JsonValue::Array) return fail(std::string(what) + " must be an array of numbers");
    out->clear();
    for (const JsonValue& i : v->items) {
      if (i.kind != JsonValue::Number || !std::isfinite(i.number)) return fail(std::string(what) + " must hold numbers");
      out->push_back(float(i.number));
    }
    return true;
  }

  bool bones(const JsonValue& root)
  {
    const JsonValue* list = root.get("bones");
    if (!list || list->kind != JsonValue::Array || list->items.empty()) return fail("\"bones\" missing or empty");
    for (const JsonValue& b : list->items) {
      if (b.kind != JsonValue::Object) return fail("a bone must be an object");
      BoneData bd;
      std::string parent, inherit;
      if (!b.string_or("name", "", &bd.name) || bd.name.empty()) return fail("a bone needs a name");
      if (!b.string_or("parent", "", &parent)) return fail("bad parent of bone " + bd.name);
      if (!parent.empty()) {
        // The parent must already be in the list, so its index is below this bone's own and no
        // cycle can form. skeleton_update_world_transform relies on this order.
        bd.parent = bone_index(parent);
        if (bd.parent < 0) return fail("unknown parent \"" + parent + "\" of bone " + bd.name);
      } else if (!data->bones.empty()) {
        return fail("bone " + bd.name + " has no parent: only the first bone is the root");
      }
      if (!b.string_or("transform", "normal", &inherit) || inherit != "normal")
        return fail("bone " + bd.name + ": only normal inheritance is supported");
      const bool ok = b.number_or("x", 0, &bd.x) && b.number_or("y", 0, &bd.y) && b.number_or("rotation", 0, &bd.rotation) &&
                      b.number_or("scaleX", 1, &bd.scale_x) && b.number_or("scaleY", 1, &bd.scale_y) &&
                      b.number_or("shearX", 0, &bd.shear_x) && b.number_or("shearY", 0, &bd.shear_y);
      if (!ok) return fail("bone " + bd.name + ": a transform member is not a number");
      data->bones.push_back(bd);
    }
    return true;
  }

  bool slots(const JsonValue& root)
  {
    const JsonValue* list = root.get("slots");
    if (!list) return true;
    if (list->kind != JsonValue::Array) return fail("\"slots\" must be an array");
    for (const JsonValue& s : list->items) {
      if (s.kind != JsonValue::Object) return fail("a slot must be an object");
      SlotData sd;
      std::string bone, color;
      if (!s.string_or("name", "", &sd.name) || sd.name.empty()) return fail("a slot needs a name");
      // An absent bone reads as an empty name, which matches nothing because bones() refuses empty
      // names. The posing code later uses the index unchecked.
      if (!s.string_or("bone", "", &bone) || (sd.bone = bone_index(bone)) < 0)
        return fail("slot " + sd.name + ": unknown bone \"" + bone + "\"");
      if (!s.string_or("color", "FFFFFFFF", &color) || !parse_color(color, &sd.color))
        return fail("slot " + sd.name + ": bad color");
      // Kept as a name and not checked against the skins; skeleton_set_to_setup_pose looks it up
      // in whatever skin is set by then.
      if (!s.string_or("attachment", "", &sd.attachment)) return fail("slot " + sd.name + ": bad attachment");
      data->slots.push_back(sd);
    }
    return true;
  }

  bool region_of(const JsonValue& a, const std::string& key, Attachment* out)
  {
    std::string path;
    // The path falls back to out->name, so attachment() must have filled the name before this;
    // that name in turn falls back to the key in the skin.
    if (!a.string_or("path", out->name.c_str(), &path)) return fail("attachment " + key + ": bad path");
    // Points into atlas->regions, so that list must not change while the skeleton data is in use.
    out->region = atlas ? atlas->find_region(path) : nullptr;
    if (!out->region) return fail("attachment " + key + ": region \"" + path + "\" not in the atlas");
    return true;
  }

  bool region(const JsonValue& a, const std::string& key, Attachment* out)
  {
    float x, y, rot, sx, sy, w, h;
    if (!(a.number_or("x", 0, &x) && a.number_or("y", 0, &y) && a.number_or("rotation", 0, &rot) &&
          a.number_or("scaleX", 1, &sx) && a.number_or("scaleY", 1, &sy) && a.number_or("width", 32, &w) &&
          a.number_or("height", 32, &h)))
      return fail("attachment " + key + ": a member is not a number");
    if (!region_of(a, key, out)) return false;
    const AtlasRegion& r = *out->region;
    // The quad of the stripped region inside the original size, scaled to the attachment's size.
    const float ow = float(r.original_width > 0 ? r.original_width : r.width);
    const float oh = float(r.original_height > 0 ? r.original_height : r.height);
    // rsx and rsy turn region pixels into attachment units, and the quad is centred by the
    // original size, not the stripped one. Take an 80 x 40 region at offset 10,5 in a 100 x 50
    // original, shown 200 x 100 at scale 1: rsx = 2, lx = -100 + 20 = -80 and lx2 = -80 + 160 =
    // 80; likewise ly = -40 and ly2 = 40.
    const float rsx = ow > 0 ? w / ow * sx : 0.0f, rsy = oh > 0 ? h / oh * sy : 0.0f;
    const float lx = -w / 2 * sx + r.offset_x * rsx, ly = -h / 2 * sy + r.offset_y * rsy;
    const float lx2 = lx + float(r.width) * rsx, ly2 = ly + float(r.height) * rsy;
    // The turn comes after the scaling and before the shift by x and y. The corners end up in bone
    // space, so region_world_vertices has just the bone's transform left to apply.
    const float cs = std::cos(rot * DegRad), sn = std::sin(rot * DegRad);
    const float corners[4][2] = {{lx, ly}, {lx, ly2}, {lx2, ly2}, {lx2, ly}};
    for (int k = 0; k < 4; ++k) {
      out->offset[2 * k] = corners[k][0] * cs - corners[k][1] * sn + x;
      out->offset[2 * k + 1] = corners[k][0] * sn + corners[k][1] * cs + y;
    }
    // Corner order bottom-left, top-left, top-right, bottom-right; a rotated region lies turned a quarter
    // clockwise on its page.
    const float plain[8] = {r.u, r.v2, r.u, r.v, r.u2, r.v, r.u2, r.v2};
    const float turned[8] = {r.u, r.v, r.u2, r.v, r.u2, r.v2, r.u, r.v2};
    std::memcpy(out->uvs, r.rotate ? turned : plain, sizeof out->uvs);
    return true;
  }

  bool mesh(const JsonValue& a, const std::string& key, Attachment* out)
  {
    std::vector<float> tris;
    if (!floats(a.get("uvs"), &out->region_uvs, "uvs") || !floats(a.get("triangles"), &tris, "triangles") ||
        !floats(a.get("vertices"), &out->vertices, "vertices"))
      return fail("mesh " + key);
    if (out->region_uvs.size() % 2 || out->region_uvs.empty()) return fail("mesh " + key + ": odd or empty uvs");
    out->vertex_count = uint32_t(out->region_uvs.size() / 2);
    if (out->vertex_count > 65536) return fail("mesh " + key + ": too many vertices");
    if (tris.size() % 3) return fail("mesh " + key + ": triangles are not a multiple of 3");
    for (float t : tris) {
      // The comparison is done on the float, before the cast, so negative and fractional values
      // are caught. With at most 65536 vertices the largest index is 65535, which just fits
      // uint16_t.
      if (!(t >= 0) || t >= float(out->vertex_count) || t != std::floor(t)) return fail("mesh " + key + ": bad triangle index");
      out->triangles.push_back(uint16_t(t));
    }
    float hull;
    if (!a.number_or("hull", 0, &hull)) return fail("mesh " + key + ": bad hull");
    // A hull is some of the mesh's own vertices; a count past them (or past any integer) is cut there.
    out->hull = hull > 0 ? uint32_t(std::fmin(hull, float(out->vertex_count))) : 0;
    // No member says whether a mesh is weighted, so the list's length decides: two floats per
    // vertex means plain x, y pairs. A valid weighted list cannot have that length, since one
    // vertex takes at least 1 + 4 = 5 floats.
    if (out->vertices.size() == out->region_uvs.size()) {
      out->weighted = false;
    } else {
      // Weighted: per vertex a bone count, then (bone, x, y, weight) per bone; checked whole here so the
      // posing never reads past the list.
      out->weighted = true;
      size_t i = 0;
      for (uint32_t v = 0; v < out->vertex_count; ++v) {
        if (i >= out->vertices.size()) return fail("mesh " + key + ": weighted vertices end early");
        const float n = out->vertices[i++];
        // i already stands past the count here. A vertex on two bones takes 1 + 2 * 4 = 9 floats,
        // so eight must still follow. The range and whole-number tests come before the cast to
        // size_t, which keeps the product small and exact.
        if (!(n >= 1) || n > 64 || n != std::floor(n) || i + size_t(n) * 4 > out->vertices.size())
          return fail("mesh " + key + ": bad weighted vertex");
        for (uint32_t k = 0; k < uint32_t(n); ++k, i += 4) {
          const float b = out->vertices[i];
          // mesh_world_vertices casts this float straight to an index into the skeleton's bones,
          // so it must be whole and in range.
          if (!(b >= 0) || b >= float(data->bones.size()) || b != std::floor(b)) return fail("mesh " + key + ": bad bone index");
        }
      }
      if (i != out->vertices.size()) return fail("mesh " + key + ": weighted vertices run on");
    }
    if (!region_of(a, key, out)) return false;
    const AtlasRegion& r = *out->region;
    out->mesh_uvs.resize(out->region_uvs.size());
    for (uint32_t v = 0; v < out->vertex_count; ++v) {
      const float rx = out->region_uvs[2 * v], ry = out->region_uvs[2 * v + 1];
      // For a turned region the axes swap: rx runs down the page and ry runs backwards across it.
      // The bottom-left corner, rx = 0 and ry = 1, lands on r.u, r.v, which agrees with the first
      // pair of `turned` in region().
      if (r.rotate) {
        out->mesh_uvs[2 * v] = r.u + (1.0f - ry) * (r.u2 - r.u);
        out->mesh_uvs[2 * v + 1] = r.v + rx * (r.v2 - r.v);
      } else {
        out->mesh_uvs[2 * v] = r.u + rx * (r.u2 - r.u);
        out->mesh_uvs[2 * v + 1] = r.v + ry * (r.v2 - r.v);
      }
    }
    return true;
  }

  bool attachment(const JsonValue& a, const std::string& key, Attachment* out)
  {
    if (a.kind != JsonValue::Object) return fail("attachment " + key + " must be an object");
    std::string type, color;
    if (!a.string_or("name", key.c_str(), &out->name) || !a.string_or("type", "region", &type))
      return fail("attachment " + key + ": bad name or type");
    if (!a.string_or("color", "FFFFFFFF", &color) || !parse_color(color, &out->color))
      return fail("attachment " + key + ": bad color");
    // The comma operator sets the kind first and then returns the result of the reader.
    if (type == "region") return out->kind = AttachmentKind::Region, region(a, key, out);
    if (type == "mesh") return out->kind = AttachmentKind::Mesh, mesh(a, key, out);
    static const struct {
      const char* name;
      AttachmentKind kind;
    } others[] = {{"boundingbox", AttachmentKind::BoundingBox}, {"linkedmesh", AttachmentKind::LinkedMesh},
                  {"path", AttachmentKind::Path}, {"point", AttachmentKind::Point}, {"clipping", AttachmentKind::Clipping}};
    // These types look up no atlas region, so their region pointer stays null and code that draws
    // must go by the kind.
    for (const auto& o : others) {
      if (type != o.name) continue;
      out->kind = o.kind;
      // Bounding boxes keep their (unweighted) polygon for the bounds.
      if (o.kind == AttachmentKind::BoundingBox) {
        const JsonValue* v = a.get("vertices");
        if (v && !floats(v, &out->vertices, "vertices")) return false;
        out->vertex_count = uint32_t(out->vertices.size() / 2);
      }
      return true;
    }
    return fail("attachment " + key + ": unknown type \"" + type + "\"");
  }

  bool skin(const std::string& name, const JsonValue& slots_of_skin)
  {
    if (slots_of_skin.kind != JsonValue::Object) return fail("skin " + name + " must be an object");
    Skin sk;
    sk.name = name;
    for (const auto& s : slots_of_skin.members) {
      const int32_t slot = slot_index(s.first);
      if (slot < 0) return fail("skin " + name + ": unknown slot \"" + s.first + "\"");
      if (s.second.kind != JsonValue::Object) return fail("skin " + name + ": slot " + s.first + " must be an object");
      for (const auto& a : s.second.members) {
        // The entry is filed under its key in the skin, and that key is what Skin::find compares.
        // The attachment's own name may differ.
        SkinEntry e{slot, a.first, {}};
        if (!attachment(a.second, a.first, &e.attachment)) return false;
        sk.entries.push_back(std::move(e));
      }
    }
    data->skins.push_back(std::move(sk));
    return true;
  }

  bool skins(const JsonValue& root)
  {
    const JsonValue* list = root.get("skins");
    if (!list) return true;
    if (list->kind == JsonValue::Object) {
      for (const auto& m : list->members)
        if (!skin(m.first, m.second)) return false;
    } else if (list->kind == JsonValue::Array) {
      for (const JsonValue& s : list->items) {
        std::string name;
        if (s.kind != JsonValue::Object || !s.string_or("name", "", &name) || name.empty())
          return fail("a skin needs a name");
        const JsonValue* atts = s.get("attachments");
        // A skin without attachments is accepted and becomes one with no entries; the empty object
        // lets skin() treat it like the others.
        static const JsonValue none{JsonValue::Object, false, 0.0, {}, {}, {}};
        if (!skin(name, atts ? *atts : none)) return false;
      }
    } else {
      return fail("\"skins\" must be an object or an array");
    }
    // Done after the last skin is added, since growing the vector can move the skins and leave the
    // pointer dangling. Nothing may be added to data->skins later for the same reason. Without a
    // skin of that name the pointer stays null; with several, the last one wins.
    for (const Skin& s : data->skins)
      if (s.name == "default") data->default_skin = &s;
    return true;
  }

  bool animations(const JsonValue& root)
  {
    const JsonValue* list = root.get("animations");
    if (!list) return true;
    if (list->kind != JsonValue::Object) return fail("\"animations\" must be an object");
    for (const auto& m : list->members) data->animations.push_back(m.first);
    return true;
  }
};

} // namespace

// --- atlas ---

const AtlasRegion* Atlas::find_region(const std::string& name) const
{
  // The region's index number is not compared, so of several regions with one name the first in
  // the atlas is returned.
  for (const AtlasRegion& r : regions)
    if (r.name == name) return &r;
  return nullptr;
}

Atlas* atlas_create(const char* text, size_t length, PageHook hook, void* user)
{
  if (!text) {
    Log::error(Channel, "atlas: no text\n");
    return nullptr;
  }
  // From here the loop keeps two pieces of state: page_next tells whether a name line opens a page
  // or a region, and region tells whom a setting belongs to, null meaning the page. Both pointers
  // lead into growing vectors, so each is set anew after a push_back to its own vector. The caller
  // owns the finished atlas.
  Atlas* a = new Atlas;
  LineReader lines{text, text + length};
  std::string line, key, value;
  bool page_next = true; // at the start and after a blank line the next name is a page
  AtlasPage* page = nullptr;
  AtlasRegion* region = nullptr;
  uint32_t n = 0;
  // A separate copy of the names, so the path given to the hook stays valid even if the hook
  // changes page->name.
  std::vector<std::string> page_paths;
  while (lines.next(&line)) {
    ++n;
    if (trimmed(line).empty()) {
      page_next = true;
      region = nullptr;
      continue;
    }
    // parse_ints and the hook read C strings, which would end early at a zero byte.
    if (std::memchr(line.data(), 0, line.size())) return atlas_fail(a, n, "a zero byte"), nullptr;
    if (!split_key(line, &key, &value)) {
      const std::string name = trimmed(line);
      if (page_next) {
        a->pages.push_back(AtlasPage{name, 0, 0, 0});
        page_paths.push_back(name);
        page = &a->pages.back();
        region = nullptr;
        page_next = false;
      } else {
        if (!page) return atlas_fail(a, n, "a region before any page"), nullptr;
        a->regions.push_back(AtlasRegion{});
        region = &a->regions.back();
        region->name = name;
        // An index and not a pointer, because later pages may move the vector's storage.
        region->page = uint32_t(a->pages.size() - 1);
      }
      continue;
    }
    int32_t v[2];
    if (!region) {
      if (!page) return atlas_fail(a, n, "a setting before any page"), nullptr;
      if (key != "size" && key != "format" && key != "filter" && key != "repeat" && key != "pma")
        return atlas_fail(a, n, "unknown page setting"), nullptr;
      continue;
    }
    if (key == "rotate") {
      if (value == "true") region->rotate = true;
      else if (value == "false") region->rotate = false;
      else return atlas_fail(a, n, "rotate must be true or false"), nullptr;
    } else if (key == "xy" && parse_ints(value, v, 2)) {
      region->x = v[0], region->y = v[1];
    } else if (key == "size" && parse_ints(value, v, 2) && v[0] >= 0 && v[1] >= 0) {
      region->width = v[0], region->height = v[1];
    } else if (key == "orig" && parse_ints(value, v, 2) && v[0] >= 0 && v[1] >= 0) {
      region->original_width = v[0], region->original_height = v[1];
    } else if (key == "offset" && parse_ints(value, v, 2)) {
      region->offset_x = float(v[0]), region->offset_y = float(v[1]);
    } else if (key == "index" && parse_ints(value, v, 1)) {
      region->index = v[0];
    } else {
      // A known key with a bad value ends here too, because the value tests are part of the branch
      // conditions: "size: -1, 4" is refused just like an unknown key.
      return atlas_fail(a, n, "unknown or malformed region setting"), nullptr;
    }
  }
  if (a->pages.empty()) return atlas_fail(a, n, "no page"), nullptr;
  // The hook gives each page its texture and size, in order; the coordinates follow from that size.
  for (size_t i = 0; i < a->pages.size(); ++i)
    if (hook) hook(&a->pages[i], page_paths[i].c_str(), user);
  for (AtlasRegion& r : a->regions) {
    // Without an `orig` line the region counts as unstripped, so its original size is its packed
    // size. region() divides by the original size.
    if (r.original_width == 0 && r.original_height == 0) r.original_width = r.width, r.original_height = r.height;
    region_texture_coords(r, a->pages[r.page]);
  }
  return a;
}

void atlas_dispose(Atlas* atlas) { delete atlas; }

// --- skeleton data ---

const Attachment* Skin::find(int32_t slot, const std::string& name) const
{
  for (const SkinEntry& e : entries)
    if (e.slot == slot && e.name == name) return &e.attachment;
  return nullptr;
}

namespace {

// The binary form's reader: every read checks what is left, counts are bounded by the bytes left (each
// item takes at least one), nesting by the JSON reader's limit.
struct BinaryTreeReader {
  const uint8_t* p;
  const uint8_t* end;
  std::string error;

  bool fail(const char* why)
  {
    if (error.empty()) error = std::string(why) + " at byte " + std::to_string(size_t(end - p));
    return false;
  }
  // Put together byte by byte, so the result does not depend on the host's byte order. p moves
  // only on success.
  bool u32(uint32_t* out)
  {
    if (size_t(end - p) < 4) return fail("the data ends inside a count");
    *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return true;
  }
  bool text(std::string* out)
  {
    uint32_t n = 0;
    if (!u32(&n)) return false;
    if (size_t(end - p) < n) return fail("the data ends inside a string");
    out->assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
  }
  // Reads one value and, by recursion, everything inside it. depth is 0 at the top and grows by
  // one per array or object, so its limit also bounds the stack used. On failure *out may be
  // partly filled.
  bool value(JsonValue* out, uint32_t depth)
  {
    if (depth > BinaryMaxDepth) return fail("nested too deep");
    if (p == end) return fail("the data ends before a value");
    const uint8_t tag = *p++;
    uint32_t n = 0;
    switch (tag) {
    case BinaryNull: out->kind = JsonValue::Null; return true;
    case BinaryFalse:
    case BinaryTrue: out->kind = JsonValue::Bool, out->boolean = tag == BinaryTrue; return true;
    case BinaryNumber: {
      uint32_t bits = 0;
      if (!u32(&bits)) return false;
      float f;
      // The four bytes are the float's bit pattern, so they are copied and not converted:
      // 0x3F800000 becomes 1.0.
      std::memcpy(&f, &bits, sizeof f);
      if (!std::isfinite(f)) return fail("a number that is not finite");
      out->kind = JsonValue::Number, out->number = double(f);
      return true;
    }
    case BinaryString: out->kind = JsonValue::String; return text(&out->text);
    case BinaryArray:
      out->kind = JsonValue::Array;
      if (!u32(&n)) return false;
      if (n > size_t(end - p)) return fail("more items than bytes left");
      // Grown as the items come, so a count that lies costs no more than the bytes that follow it.
      for (uint32_t i = 0; i < n; ++i) {
        // The item is built in place. The pointer to it holds during the recursion, which adds to
        // the item's own lists and not to this one.
        out->items.emplace_back();
        if (!value(&out->items.back(), depth + 1)) return false;
      }
      return true;
    case BinaryObject:
      out->kind = JsonValue::Object;
      if (!u32(&n)) return false;
      // A member takes at least 5 bytes, 4 for the key's length and 1 for the value's tag. With 12
      // bytes left a count of 2 passes and 3 is refused.
      if (n > size_t(end - p) / 5) return fail("more members than bytes left");
      for (uint32_t i = 0; i < n; ++i) {
        out->members.emplace_back();
        if (!text(&out->members.back().first) || !value(&out->members.back().second, depth + 1)) return false;
      }
      return true;
    default: return fail("an unknown value tag");
    }
  }
};

// Both readers end here. Names and numbers are copied out of root, so the tree may go once this
// returns. The caller owns the result.
SkeletonData* read_skeleton_tree(const Atlas* atlas, const JsonValue& root, const char* form)
{
  if (root.kind != JsonValue::Object) {
    Log::error(Channel, "skeleton %s: the top is not an object\n", form);
    return nullptr;
  }
  SkeletonData* d = new SkeletonData;
  JsonSkeletonReader r{atlas, d};
  if (!r.bones(root) || !r.slots(root) || !r.skins(root) || !r.animations(root)) {
    delete d;
    return nullptr;
  }
  return d;
}

} // namespace

SkeletonData* read_skeleton_json(const Atlas* atlas, const char* json, size_t length)
{
  JsonValue root;
  std::string error;
  if (!parse_json(json, length, &root, &error)) {
    Log::error(Channel, "skeleton JSON: %s\n", error.c_str());
    return nullptr;
  }
  return read_skeleton_tree(atlas, root, "JSON");
}

SkeletonData* read_skeleton_binary(const Atlas* atlas, const uint8_t* data, size_t length)
{
  // The length is tested first, so that the magic and the version byte behind it can be read.
  // Exactly five bytes pass here and then fail in value(), which finds no tag.
  if (!data || length < sizeof BinaryMagic + 1 || std::memcmp(data, BinaryMagic, sizeof BinaryMagic) != 0) {
    Log::error(Channel, "binary skeleton: not binary skeleton data\n");
    return nullptr;
  }
  if (data[sizeof BinaryMagic] != BinaryVersion) {
    Log::error(Channel, "binary skeleton: version %u, not %u\n", data[sizeof BinaryMagic], BinaryVersion);
    return nullptr;
  }
  BinaryTreeReader r{data + sizeof BinaryMagic + 1, data + length, {}};
  JsonValue root;
  if (!r.value(&root, 0)) {
    Log::error(Channel, "binary skeleton: %s\n", r.error.c_str());
    return nullptr;
  }
  // The one value must use up the data exactly, so a wrong length or joined data is refused even
  // when the value itself reads well.
  if (r.p != r.end) {
    Log::error(Channel, "binary skeleton: %zu bytes after the data\n", size_t(r.end - r.p));
    return nullptr;
  }
  return read_skeleton_tree(atlas, root, "binary");
}

void skeleton_data_dispose(SkeletonData* data) { delete data; }

// --- skeleton ---

Skeleton* skeleton_create(const SkeletonData* data)
{
  if (!data) return nullptr;
  Skeleton* s = new Skeleton;
  // Borrowed, not copied: the bones and slots below also keep pointers into the data's lists, so
  // those lists must not change while the skeleton lives.
  s->data = data;
  s->bones.reserve(data->bones.size());
  // Kept in the data's order, so parent numbers, slot bones and mesh bone numbers index this list
  // directly.
  for (const BoneData& b : data->bones) s->bones.push_back(Bone{&b, b.parent});
  s->slots.reserve(data->slots.size());
  for (const SlotData& d : data->slots) s->slots.push_back(Slot{&d, d.bone, d.color, nullptr});
  // These pointers lead into s->slots, so slots must not be added or removed afterwards. A copied
  // Skeleton would still draw the slots of the one it came from.
  for (Slot& sl : s->slots) s->draw_order.push_back(&sl);
  // No skin is set yet, so this leaves every slot without an attachment.
  skeleton_set_to_setup_pose(s);
  return s;
}

void skeleton_dispose(Skeleton* s) { delete s; }

void skeleton_set_skin(Skeleton* s, const Skin* skin)
{
  // The slots keep pointing at the former skin's attachments until the next setup pose, so that
  // skin must stay alive until then.
  if (s) s->skin = skin;
}

void skeleton_set_to_setup_pose(Skeleton* s)
{
  if (!s) return;
  for (size_t i = 0; i < s->slots.size(); ++i) {
    Slot& sl = s->slots[i];
    sl.color = sl.data->color;
    // Searches the set skin alone, with no fallback to data->default_skin. A name the skin lacks
    // gives null, as does an empty name. The slot's position in the list is its number in the
    // skin's entries.
    sl.attachment = s->skin && !sl.data->attachment.empty() ? s->skin->find(int32_t(i), sl.data->attachment) : nullptr;
  }
  // Restores the data's slot order in case a caller has rearranged draw_order.
  s->draw_order.clear();
  for (Slot& sl : s->slots) s->draw_order.push_back(&sl);
}

void skeleton_update(Skeleton* s, float dt)
{
  if (s) s->time += dt;
}

void skeleton_update_world_transform(Skeleton* s)
{
  if (!s) return;
  // Bones come parents first, so one pass in order suffices.
  for (Bone& b : s->bones) {
    const BoneData& d = *b.data;
    // The axes are turned separately, x by rotation + shear_x and y by 90 degrees more plus
    // shear_y, so without shear they stay at right angles. With rotation 90 and scale_x 2, la is
    // about 0 and lc is 2: the local point (1, 0) lands near (0, 2).
    const float rx = (d.rotation + d.shear_x) * DegRad, ry = (d.rotation + 90.0f + d.shear_y) * DegRad;
    const float la = std::cos(rx) * d.scale_x, lb = std::cos(ry) * d.scale_y;
    const float lc = std::sin(rx) * d.scale_x, ld = std::sin(ry) * d.scale_y;
    if (b.parent < 0) {
      b.a = la, b.b = lb, b.c = lc, b.d = ld;
      // The skeleton's position enters at the root alone and reaches the other bones through their
      // parents, so moving the skeleton needs a new call of this function.
      b.world_x = d.x + s->x;
      b.world_y = d.y + s->y;
      continue;
    }
    const Bone& p = s->bones[size_t(b.parent)];
    b.world_x = p.a * d.x + p.b * d.y + p.world_x;
    b.world_y = p.c * d.x + p.d * d.y + p.world_y;
    // Parent matrix times local matrix, in that order: the bone's own turn and scale act first,
    // the parent's after.
    b.a = p.a * la + p.b * lc;
    b.b = p.a * lb + p.b * ld;
    b.c = p.c * la + p.d * lc;
    b.d = p.c * lb + p.d * ld;
  }
}

// Uses the bone's world values as they stand, so skeleton_update_world_transform must have run
// since the last move. Before the first update they are the identity at the origin.
void region_world_vertices(const Attachment& r, const Bone& bone, float out[8])
{
  for (int k = 0; k < 4; ++k) {
    const float x = r.offset[2 * k], y = r.offset[2 * k + 1];
    out[2 * k] = bone.a * x + bone.b * y + bone.world_x;
    out[2 * k + 1] = bone.c * x + bone.d * y + bone.world_y;
  }
}

void mesh_world_vertices(const Attachment& m, const Skeleton& skeleton, const Slot& slot, float* out)
{
  if (!m.weighted) {
    // Plain vertices all follow the slot's bone; weighted ones name their own bones and leave the
    // slot unused.
    const Bone& b = skeleton.bones[size_t(slot.bone)];
    for (uint32_t v = 0; v < m.vertex_count; ++v) {
      const float x = m.vertices[2 * v], y = m.vertices[2 * v + 1];
      out[2 * v] = b.a * x + b.b * y + b.world_x;
      out[2 * v + 1] = b.c * x + b.d * y + b.world_y;
    }
    return;
  }
  size_t i = 0;
  for (uint32_t v = 0; v < m.vertex_count; ++v) {
    // Walks the list in the layout mesh() has checked, hence no bounds tests. Each x, y is in the
    // space of its own bone, and the weighted results are summed. Weights are used as written, not
    // normalised: bones that put a vertex at x = 10 and x = 20 with weights 0.25 and 0.75 give 2.5
    // + 15 = 17.5.
    const uint32_t n = uint32_t(m.vertices[i++]);
    float wx = 0.0f, wy = 0.0f;
    for (uint32_t k = 0; k < n; ++k, i += 4) {
      const Bone& b = skeleton.bones[size_t(m.vertices[i])];
      const float x = m.vertices[i + 1], y = m.vertices[i + 2], w = m.vertices[i + 3];
      wx += (b.a * x + b.b * y + b.world_x) * w;
      wy += (b.c * x + b.d * y + b.world_y) * w;
    }
    out[2 * v] = wx;
    out[2 * v + 1] = wy;
  }
}

// --- bounds and animation ---

SkeletonBounds* bounds_create() { return new SkeletonBounds; }

// Starts again from an empty box on each call. With update_aabb false the polygons are still
// counted but the box stays empty. The bones' world transforms must be up to date.
void bounds_update(SkeletonBounds* b, const Skeleton* s, bool update_aabb)
{
  if (!b || !s) return;
  *b = SkeletonBounds{};
  bool any = false;
  for (const Slot* sl : s->draw_order) {
    const Attachment* a = sl->attachment;
    if (!a || a->kind != AttachmentKind::BoundingBox) continue;
    ++b->polygon_count;
    if (!update_aabb) continue;
    const Bone& bone = s->bones[size_t(sl->bone)];
    for (uint32_t v = 0; v < a->vertex_count; ++v) {
      const float x = a->vertices[2 * v], y = a->vertices[2 * v + 1];
      const float wx = bone.a * x + bone.b * y + bone.world_x, wy = bone.c * x + bone.d * y + bone.world_y;
      // The first vertex sets both ends, so the reset values 0 and -1 never stretch the box:
      // vertices between x = 50 and x = 80 give min_x = 50, not 0.
      if (!any) b->min_x = b->max_x = wx, b->min_y = b->max_y = wy, any = true;
      b->min_x = std::fmin(b->min_x, wx), b->max_x = std::fmax(b->max_x, wx);
      b->min_y = std::fmin(b->min_y, wy), b->max_y = std::fmax(b->max_y, wy);
    }
  }
}

void bounds_dispose(SkeletonBounds* b) { delete b; }

// The pointers here and in state_create are borrowed: the skeleton data must outlive this object,
// and this object the states made from it. Null in gives null out.
AnimationStateData* state_data_create(const SkeletonData* data) { return data ? new AnimationStateData{data} : nullptr; }
void state_data_dispose(AnimationStateData* d) { delete d; }
AnimationState* state_create(const AnimationStateData* data) { return data ? new AnimationState{data} : nullptr; }
void state_update(AnimationState* s, float dt)
{
  if (s) s->time += dt;
}
void state_apply(AnimationState*, Skeleton*) {}
void state_dispose(AnimationState* s) { delete s; }

} // namespace sk2d
