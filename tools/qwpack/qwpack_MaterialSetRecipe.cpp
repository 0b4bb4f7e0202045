/*
 * Turns material and preset descriptions into two kinds of records: a material set, and the set of
 * shader programs one material needs. For the set, all listed files are parsed first, then
 * materials are written, then presets, each matched to its material by uid hash. A preset needs
 * that material's programs built with its pin choices, because the declared type of a property
 * decides how many floats are stored. For the programs, every combination of pin values is walked
 * and each distinct program is handed on for compiling. Sources are read through read_source_file,
 * which also notes the path when a read log is set. The first failure stops either build, with its
 * reason in the output's error.
 */
#include "tools/qwpack/qwpack_MaterialSetRecipe.h"

#include <sstream>

#include "Core/core_StringUtil.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ShaderSource.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_ShaderSetBuilder.h"
#include "visual3d/v3_MaterialDesc.h"
#include "visual3d/v3_MaterialPresetDesc.h"

namespace qwpack {

namespace material_set_detail {

std::string folder_of(const std::string& path)
{
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The content folder: the source path with its content-relative name taken off the end.
std::string content_root(const RecipeInput& in)
{
  // With source_path "data/mat/a.tc" and source_name "mat/a.tc", 13 - 8 - 1 leaves "data"; the
  // extra 1 drops the slash. The size test is strict so that there is a character left to drop.
  if (in.source_path.size() > in.source_name.size() &&
      in.source_path.compare(in.source_path.size() - in.source_name.size(), in.source_name.size(), in.source_name) == 0)
    return in.source_path.substr(0, in.source_path.size() - in.source_name.size() - 1);
  // When the name is not the tail of the path, the root is taken to be two folders up:
  // "x/mat/a.tc" gives "x".
  return folder_of(folder_of(in.source_path));
}

// Numbers split at commas and blanks, or "#RRGGBB[AA]".
std::vector<float> parse_numbers(const char* text, uint32_t length)
{
  // The result has exactly `length` entries whatever the text holds: "1, 2" with length 4 gives 1,
  // 2, 0, 0, and numbers beyond `length` are ignored. Callers index it without checking its size.
  std::vector<float> out(length, 0.0f);
  if (text[0] == '#') {
    Color c;
    // A colour that does not parse leaves all zeros and reports nothing. With length 3 the alpha
    // is dropped.
    if (StringUtil::parse_color(text, &c)) {
      const float rgba[4] = {c.r(), c.g(), c.b(), c.a()};
      for (uint32_t i = 0; i < 4 && i < length; ++i) out[i] = rgba[i];
    }
    return out;
  }
  const char* p = text;
  uint32_t n = 0;
  while (*p && n < length) {
    while (*p == ',' || *p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* end = p;
    out[n++] = float(StringUtil::parse_float(p, &end));
    // If the parse did not move `end`, the rest of that word is skipped, otherwise the loop would
    // stay on the same character until the output is full. The word has still used up its slot, so
    // later numbers keep their positions.
    if (end == p)
      while (*end && *end != ',' && *end != ' ' && *end != '\t') ++end;
    p = end;
  }
  return out;
}

// What is kept of a built program after its ShaderSource is gone.
struct ProgramInfo {
  std::vector<rhi::ShaderProp> props;
  std::vector<FixedName> samplers;
};

// One program of the material as the engine lays it out for the preset's pin choices.
bool read_program(const std::string& root, const v3_Material& m, const std::vector<uint32_t>& signature,
                  uint32_t kind, const char* path, ProgramInfo* info, std::string* error)
{
  std::string text;
  const std::string full = root + "/" + path;
  if (!read_source_file(full, &text)) {
    *error = full + ": error: the program of material \"" + m.uid.c_str() + "\" cannot be read";
    return false;
  }
  std::vector<std::string> numbers;
  std::vector<const char*> defines;
  // `defines` holds pointers into these strings, so the vector must not reallocate while it is
  // filled. The reserve covers MaxPins pins of MaxValues values each.
  numbers.reserve(v3_Material::MaxPins * v3_MaterialPin::MaxValues);
  for (uint32_t i = 0; i < m.pin.count(); ++i) {
    const v3_MaterialPin& pin = m.pin[i];
    // The pin's default stands unless one of its values has the hash in signature[i]; the
    // signature must therefore run in the order of the material's pins.
    const char* chosen = pin.def_value.c_str();
    for (uint32_t v = 0; v < pin.value.count(); ++v) {
      // Values count from 1. A pin P with values A and B, B chosen, gives the pairs A=1, B=2, P=B,
      // so P comes out as 2 in the shader. build_material_shader_set makes the same pairs in the
      // same order, and the two must stay in step.
      numbers.push_back(std::to_string(v + 1));
      defines.push_back(pin.value[v].define.c_str());
      defines.push_back(numbers.back().c_str());
      if (pin.value[v].define.hash() == signature[i]) chosen = pin.value[v].define.c_str();
    }
    defines.push_back(pin.uid.c_str());
    defines.push_back(chosen);
  }
  MessageLog log;
  MessageLog* before = rhi::ShaderSource::message_buffer();
  // The message buffer is shared state and `log` is local: the previous buffer goes back right
  // after the build, before any return, so that no pointer to a dead log stays behind.
  rhi::ShaderSource::set_message_buffer(&log);
  rhi::ShaderSource src(full.c_str());
  InMemStream s(text.data(), uint32_t(text.size()));
  bool ok = src.build(kind, defines.data(), uint32_t(defines.size()), s);
  rhi::ShaderSource::set_message_buffer(before);
  if (!ok) {
    *error = full + ": error: the program does not build";
    for (const auto& e : log.entries()) *error += std::string("\n") + e.text;
    return false;
  }
  // Copied out because `src` owns the arrays and ends with this function.
  info->props.assign(src.props(), src.props() + src.prop_count());
  for (uint32_t i = 0; i < src.sampler_count(); ++i) info->samplers.push_back(src.samplers()[i].name);
  return true;
}

pack::MaterialRecord material_record(const v3_Material& m)
{
  pack::MaterialRecord r;
  r.uid = m.uid.c_str();
  for (const v3_MaterialPass& p : m.pass)
    r.passes.push_back({p.uid.c_str(), p.vprog_src.c_str(), p.fprog_src.c_str(), p.options.wireframe ? 4u : 0u});
  for (const v3_MaterialPin& p : m.pin) {
    pack::MaterialPinRecord pin{p.uid.c_str(), p.def_value.c_str(), {}};
    for (const v3_MaterialValue& v : p.value) pin.values.push_back({v.define.c_str(), v.display_name.c_str()});
    r.pins.push_back(pin);
  }
  return r;
}

// Resolves one preset against the loaded materials and fills `out`. On failure `out` may be partly
// filled, so the caller must drop it.
bool preset_record(const std::string& root, const std::string& file, const std::vector<v3_Material>& materials,
                   const v3_MaterialPreset& d, pack::MaterialPresetRecord* out, std::string* error)
{
  const v3_Material* m = nullptr;
  // The search does not stop at a match: of two materials with the same uid, the later one is
  // used.
  for (const v3_Material& k : materials)
    if (k.uid.hash() == d.material_uid.hash()) m = &k;
  if (!m) {
    *error = file + ": error: preset \"" + d.uid.c_str() + "\" names the unknown material \"" +
             d.material_uid.c_str() + "\"";
    return false;
  }
  out->uid = d.uid.c_str();
  out->material_uid = d.material_uid.c_str();
  out->base_uid = d.base_uid.c_str();
  // One hash per material pin, in pin order, as read_program expects. The record gets the same
  // choices as text beside their pin uids, so the three lists stay parallel.
  std::vector<uint32_t> signature;
  for (const v3_MaterialPin& pin : m->pin) {
    const char* chosen = pin.def_value.c_str();
    // Pins the preset leaves out keep the material's default; a pin the material does not have is
    // passed over without an error.
    for (const v3_PresetPin& p : d.signature.pin)
      if (p.uid.hash() == pin.uid.hash()) chosen = p.value.c_str();
    out->signature.push_back(chosen);
    out->pin_uids.push_back(pin.uid.c_str());
    signature.push_back(calc_hash(chosen));
  }
  // Every pass's programs: a property takes the length of the first declaration found.
  std::vector<ProgramInfo> programs;
  for (const v3_MaterialPass& pass : m->pass)
    for (uint32_t kind : {uint32_t(rhi::programVertex), uint32_t(rhi::programFragment)}) {
      // The pointer to this element is good only until the next emplace_back, so read_program
      // fills it at once.
      programs.emplace_back();
      const char* path = kind == rhi::programVertex ? pass.vprog_src.c_str() : pass.fprog_src.c_str();
      if (!read_program(root, *m, signature, kind, path, &programs.back(), error)) return false;
    }
  // Returns a pointer into `programs`, which must not grow from here on. Passes are searched in
  // order, vertex before fragment, so the first declaration found also decides the scope and
  // indirection.
  auto find = [&](uint32_t hash) -> const rhi::ShaderProp* {
    for (const ProgramInfo& p : programs)
      for (const rhi::ShaderProp& sp : p.props)
        if (sp.name.hash() == hash) return &sp;
    return nullptr;
  };
  // Number of floats for property types 0 to 4, indexed by the type's value. A type of 5 or more
  // gets length 0, hence no values.
  static const uint32_t kind_length[5] = {1, 2, 3, 4, 16};
  for (const v3_PresetProperty& dp : d.property) {
    const rhi::ShaderProp* sp = find(dp.uid.hash());
    if (!sp) {
      *error = file + ": error: preset \"" + d.uid.c_str() + "\": no program of material \"" + m->uid.c_str() +
               "\" has the property \"" + dp.uid.c_str() + "\"";
      return false;
    }
    // A preset may only set properties of shared scope; any other scope fails the build.
    if (sp->scope != rhi::scopeShared) {
      *error = file + ": error: preset \"" + d.uid.c_str() + "\": invalid scope in property \"" + dp.uid.c_str() +
               "\", must be Shared";
      return false;
    }
    pack::PresetPropertyRecord r;
    r.uid = dp.uid.c_str();
    r.script = dp.script.c_str();
    r.indirect = sp->indirection.c_str()[0] != 0;
    const uint32_t length = sp->type < 5 ? kind_length[sp->type] : 0;
    // An indirect property does not use the value written in the preset: it is stored as -1
    // followed by zeros, at the property's full length.
    r.values = r.indirect ? std::vector<float>(length, 0.0f) : parse_numbers(dp.value.c_str(), length);
    if (r.indirect && length) r.values[0] = -1.0f;
    out->properties.push_back(r);
  }
  for (const v3_PresetParam& dp : d.param) {
    if (!find(dp.property_uid.hash())) {
      *error = file + ": error: invalid property-uid (\"" + std::string(dp.property_uid.c_str()) + "\") in param \"" +
               dp.uid.c_str() + "\"";
      return false;
    }
    pack::PresetParamRecord r;
    r.uid = dp.uid.c_str();
    r.property_uid = dp.property_uid.c_str();
    // Parameters are four floats whatever the length of the property they name; missing ones are
    // 0.
    std::vector<float> v = parse_numbers(dp.value.c_str(), 4);
    for (int i = 0; i < 4; ++i) r.values[i] = v[size_t(i)];
    out->params.push_back(r);
  }
  for (const v3_PresetTexture& dt : d.texture) {
    pack::PresetTextureRecord r;
    r.sampler_uid = dt.sampler_uid.c_str();
    r.texture = dt.resource_uid.c_str();
    r.addr_u = uint8_t(dt.addr_mode_horz.value());
    r.addr_v = uint8_t(dt.addr_mode_vert.value());
    r.filter = uint8_t(dt.tex_filter.value());
    r.mip_filter = uint8_t(dt.mip_filter.value());
    r.lod_bias = dt.lod_bias;
    out->textures.push_back(r);
  }
  out->depth_test = d.options.depth_test_enabled != 0;
  out->depth_write = d.options.depth_write_enabled != 0;
  out->culling_disabled = d.options.culling_disabled != 0;
  return true;
}

} // namespace material_set_detail

bool build_material_set(const RecipeInput& in, RecipeOutput* out)
{
  using namespace material_set_detail;
  const std::string dir = folder_of(in.source_path);
  const std::string root = content_root(in);
  std::vector<v3_Material> materials;
  std::vector<std::pair<std::string, v3_MaterialPreset>> presets;
  std::istringstream lines(in.source);
  std::string line;
  int line_no = 0;
  while (std::getline(lines, line)) {
    ++line_no;
    // The comment goes first, then the blanks around the rest, with "\r" among them for files with
    // Windows line ends: "  a.tc # x" becomes "a.tc". A line with nothing left is skipped but
    // still counted, so error messages give the right line.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    size_t a = line.find_first_not_of(" \t\r"), b = line.find_last_not_of(" \t\r");
    if (a == std::string::npos) continue;
    const std::string file = dir + "/" + line.substr(a, b - a + 1);
    std::string text;
    if (!read_source_file(file, &text)) {
      out->error = in.source_path + ":" + std::to_string(line_no) + ": error: cannot read \"" + file + "\"";
      return false;
    }
    DataTree tree;
    DataParser parser;
    if (!parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, file.c_str())) {
      out->error = file + ": error: the description does not parse";
      return false;
    }
    const DataNode* top = tree.root_node();
    // An empty tree gives no turns of the loop, and nodes with other names are ignored.
    for (uint32_t i = 0; top && i < top->child_count(); ++i) {
      const DataNode* n = top->child(i);
      if (std::string(n->name()) == "material") {
        materials.emplace_back();
        if (!v3_Material::da_desc().load(n, &materials.back())) {
          out->error = file + ": error: a material description does not load";
          return false;
        }
      } else if (std::string(n->name()) == "preset") {
        // The file name travels with the preset because its errors are found only after all files
        // are read.
        presets.emplace_back(file, v3_MaterialPreset());
        if (!v3_MaterialPreset::da_desc().load(n, &presets.back().second)) {
          out->error = file + ": error: a preset description does not load";
          return false;
        }
      }
    }
  }
  pack::MaterialSet3 set;
  set.register_at_once = false;
  for (const v3_Material& m : materials) {
    set.materials.push_back(pack::write_Material(material_record(m)));
    out->names.push_back(std::string("material ") + m.uid.c_str());
  }
  // Presets wait until every material is loaded, so a preset may be listed before the material it
  // names.
  for (const auto& p : presets) {
    pack::MaterialPresetRecord r;
    if (!preset_record(root, p.first, materials, p.second, &r, &out->error)) return false;
    set.presets.push_back(pack::write_MaterialPreset(r));
    out->names.push_back("preset " + r.material_uid + "/" + r.uid);
  }
  out->payload = pack::write_MaterialSet3(set);
  out->version = pack::MaterialSet3Version;
  out->compression = 0;
  return true;
}

namespace material_set_detail {

// "<base of the source>--" then "-<define>" per pin, as the material names a variant's programs.
std::string variant_program_name(const v3_Material& m, const char* source_path, const std::vector<uint32_t>& pick)
{
  // "fx/foo.src" with the choices X and Y gives "foo---X-Y": two dashes after the base, then one
  // before each define. A material without pins gives plain "foo".
  std::string path = source_path ? source_path : "";
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.erase(dot);
  if (m.pin.count()) {
    base += "--";
    for (uint32_t i = 0; i < m.pin.count(); ++i) base += std::string("-") + m.pin[i].value[pick[i]].define.c_str();
  }
  return base.substr(0, 507);
}

} // namespace material_set_detail

// Walks all pin choices like the digits of a counter, collecting the programs of every pass, and
// leaves compiling to build_shader_set_record.
bool build_material_shader_set(const RecipeInput& in, RecipeOutput* out)
{
  using namespace material_set_detail;
  DataTree tree;
  DataParser parser;
  if (!parser.parse_memory(in.source.data(), uint32_t(in.source.size()), tree, DataParser::FormatText,
                           in.source_path.c_str())) {
    out->error = in.source_path + ": error: the description does not parse";
    return false;
  }
  const DataNode* node = tree.root_node() ? tree.root_node()->find_child("material") : nullptr;
  v3_Material m;
  if (!node || !v3_Material::da_desc().load(node, &m)) {
    out->error = in.source_path + ": error: no material description";
    return false;
  }
  if (in.name != m.uid.c_str()) {
    out->error = in.source_path + ": error: the shader set \"" + in.name + "\" must be named after its material \"" +
                 m.uid.c_str() + "\"";
    return false;
  }
  // The walk below starts with value 0 of every pin, so a pin without values would be indexed past
  // its end.
  for (const v3_MaterialPin& pin : m.pin)
    if (!pin.value.count()) {
      out->error = in.source_path + ": error: pin \"" + std::string(pin.uid.c_str()) + "\" has no values";
      return false;
    }

  const std::string root = content_root(in);
  std::vector<pack::ShaderSetSource> sources;
  // One digit per pin, each an index into that pin's values. Without pins the loop body runs once,
  // giving the single plain variant.
  std::vector<uint32_t> pick(m.pin.count(), 0);
  for (bool more = true; more;) {
    // Each value's define stands for its position; the pin's own name stands for the chosen define.
    std::vector<std::string> defines;
    for (uint32_t i = 0; i < m.pin.count(); ++i) {
      const v3_MaterialPin& pin = m.pin[i];
      for (uint32_t v = 0; v < pin.value.count(); ++v) {
        defines.push_back(pin.value[v].define.c_str());
        defines.push_back(std::to_string(v + 1));
      }
      defines.push_back(pin.uid.c_str());
      defines.push_back(pin.value[pick[i]].define.c_str());
    }
    for (const v3_MaterialPass& pass : m.pass)
      for (uint32_t kind : {uint32_t(rhi::programVertex), uint32_t(rhi::programFragment)}) {
        const char* path = kind == rhi::programVertex ? pass.vprog_src.c_str() : pass.fprog_src.c_str();
        const std::string name = variant_program_name(m, path, pick);
        bool known = false;
        // Passes that share a program yield it once per variant. The kind is compared too, since a
        // vertex and a fragment program from the same file have the same name.
        for (const pack::ShaderSetSource& s : sources) known |= s.kind == kind && s.name == name;
        if (known) continue;
        pack::ShaderSetSource src;
        src.kind = kind;
        src.name = name;
        src.source_name = root + "/" + path;
        if (!read_source_file(src.source_name, &src.text)) {
          out->error = in.source_path + ": error: the program \"" + src.source_name + "\" cannot be read";
          return false;
        }
        src.defines = defines;
        sources.push_back(std::move(src));
      }
    // The next choice of values, the last pin turning fastest.
    more = false;
    // Two pins with 2 and 3 values run 0,0 0,1 0,2 1,0 1,1 1,2: six variants. A digit that reaches
    // its count goes back to 0 and carries to the pin before it; when the first pin wraps as well,
    // `more` stays false and the walk ends.
    for (uint32_t i = uint32_t(pick.size()); i-- > 0;) {
      if (++pick[i] < m.pin[i].value.count()) {
        more = true;
        break;
      }
      pick[i] = 0;
    }
  }

  return build_shader_set_record(in, sources, out);
}

} // namespace qwpack
