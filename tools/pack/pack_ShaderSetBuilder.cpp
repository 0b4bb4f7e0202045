/*
 * Turns a text description into program sources, and each source into a compiled program record.
 * The parser yields the list of sources that build_ShaderSet takes; that calls
 * build_ShaderSetProgram for each one, which lays the source out, prints it as HLSL, compiles it
 * and copies what the source reports about itself into the record. Results are gathered in locals
 * and moved to *out at the end, so a failed call leaves *out as it was. Errors come back as text
 * through an optional string.
 */
#include "tools/pack/pack_ShaderSetBuilder.h"

#include <sstream>

#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "render-dx11/rhi_ShaderSource.h"
#include "shader-language/sl_CodeWriter.h"

namespace pack {

namespace shader_set_builder_detail {

// Entries are joined without a separator, so line breaks come only from the messages themselves.
std::string messages_of(const MessageLog& log)
{
  std::string all;
  for (const MessageLog::Entry& e : log.entries())
    if (e.text) all += e.text;
  return all;
}

} // namespace shader_set_builder_detail

bool build_ShaderSetProgram(const ShaderSetSource& src, rhi::ShaderCompileFn compiler, ShaderSetProgram* out,
                            std::string* error)
{
  MessageLog log;
  // The message buffer is shared by the whole class, not held per source. The previous one must be
  // put back once build is done, or the class would keep a pointer to this local log.
  MessageLog* saved = rhi::ShaderSource::message_buffer();
  rhi::ShaderSource::set_message_buffer(&log);
  rhi::ShaderSource source(src.source_name.c_str());
  InMemStream in(src.text.data(), uint32_t(src.text.size()));
  std::vector<const char*> defines;
  // The pointers borrow the strings of src.defines. Names and values alternate and the count
  // passed on is of strings, so one define counts as 2.
  for (const std::string& d : src.defines) defines.push_back(d.c_str());
  bool ok = source.build(src.kind, defines.empty() ? nullptr : defines.data(), uint32_t(defines.size()), in);
  rhi::ShaderSource::set_message_buffer(saved);
  sl::Text hlsl;
  // Each stage runs only while ok holds; a failure adds its message and falls through to the one
  // error exit below.
  if (ok && !source.generate(rhi::platformDX11, hlsl)) {
    log.add_error("%s: the program could not be printed\n", src.source_name.c_str());
    ok = false;
  }
  Array<uint8_t> binary;
  if (ok && !compiler) {
    log.add_error("%s: no shader compiler\n", src.source_name.c_str());
    ok = false;
  }
  if (ok) ok = compiler(rhi::platformDX11, src.kind, src.name.c_str(), hlsl.c_str(), ".", binary, log);
  if (!ok) {
    if (error) *error = shader_set_builder_detail::messages_of(log);
    return false;
  }

  ShaderSetProgram p;
  p.kind = src.kind;
  p.name = src.name;
  p.code = "DX11";
  // The length is given explicitly because compiled code may contain zero bytes, which would end a
  // C string early.
  p.code.append(reinterpret_cast<const char*>(binary.begin()), binary.count());
  for (uint32_t i = 0; i < source.cbuffer_count(); ++i) {
    ShaderSetBuffer b;
    // A register is four floats, 16 bytes: 5 registers give 80.
    b.size_bytes = uint16_t(source.cbuffer(i).reg_count * 16u);
    b.first = 0;
    b.scope = uint16_t(source.cbuffer_scope(i));
    p.buffers.push_back(b);
  }
  for (uint32_t i = 0; i < source.prop_count(); ++i) {
    const rhi::ShaderProp& s = source.props()[i];
    ShaderSetProp d;
    d.name = s.name.c_str();
    d.type = uint8_t(s.type);
    d.scope = uint8_t(s.scope);
    d.count = uint16_t(s.count);
    d.buffer_name = s.buffer_name.c_str();
    d.buffer = uint8_t(s.buffer);
    d.reg = uint8_t(s.reg);
    d.comp = uint8_t(s.comp);
    d.big_array = s.flags & 1u;
    for (int k = 0; k < 16; ++k) d.value[k] = s.value[k];
    d.script = s.script.c_str();
    d.ui_hidden = s.ui_flags & 1u;
    d.ui_editor = s.ui_editor.c_str();
    d.ui_slider_min = s.ui_slider_min;
    d.ui_slider_max = s.ui_slider_max;
    d.indirection = s.indirection.c_str();
    p.props.push_back(d);
  }
  // A sampler's register is its position in the source's list, so the order must be kept.
  for (uint32_t i = 0; i < source.sampler_count(); ++i)
    p.samplers.push_back(ShaderSetSampler{source.samplers()[i].name.c_str(), uint16_t(i)});
  const rhi::VertexLayout& l = source.layout();
  for (uint32_t i = 0; i < l.stream_count(); ++i)
    p.streams.push_back({uint8_t(l.stream_first(i)), uint8_t(l.stream_elem_count(i)), uint8_t(l.stream_kind(i)), 0});
  for (uint32_t i = 0; i < l.elem_count(); ++i)
    p.elems.push_back({uint8_t(l.elem_semantics(i)), uint8_t(l.elem_semantic_index(i)), uint8_t(l.elem_format(i)),
                       uint8_t(l.elem_components(i))});
  if (src.kind == rhi::programFragment) {
    // At most four targets are stored: with 6 outputs n is 4 and the last two are left out.
    const uint32_t n = source.output_count() < 4 ? source.output_count() : 4;
    for (uint32_t i = 0; i < n; ++i) {
      const rhi::TargetBlendDesc& t = source.targets()[i];
      ShaderSetTarget r;
      r.write_mask = uint8_t(t.write_mask());
      r.enable = t.enabled() ? 1 : 0;
      r.op = uint8_t(t.op());
      r.src = uint8_t(t.src());
      r.dst = uint8_t(t.dst());
      r.src_alpha = uint8_t(t.src_alpha());
      r.dst_alpha = uint8_t(t.dst_alpha());
      // Picks bit 4 of the third byte: 0x10 gives 1, 0x0F gives 0.
      r.flag = (t.bytes[2] >> 4) & 1u;
      p.targets.push_back(r);
    }
  }
  *out = std::move(p);
  return true;
}

bool build_ShaderSet(const std::vector<ShaderSetSource>& sources, rhi::ShaderCompileFn compiler, ShaderSetDesc* out,
                     std::string* error)
{
  ShaderSetDesc set;
  set.update_cache = 1;
  for (const ShaderSetSource& s : sources) {
    ShaderSetProgram p;
    // The first failing source ends the whole set, and its messages are already in error.
    if (!build_ShaderSetProgram(s, compiler, &p, error)) return false;
    set.programs.push_back(std::move(p));
  }
  *out = std::move(set);
  return true;
}

bool parse_ShaderSetDescription(const std::string& path, const std::string& text,
                                bool (*read_file)(const std::string& path, std::string* bytes),
                                std::vector<ShaderSetSource>* out, std::string* error)
{
  const size_t slash = path.find_last_of("/\\");
  // The separator stays on the folder, so "fx/set.txt" gives "fx/" and a file name can simply be
  // appended. Without a separator the folder is empty.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  std::vector<ShaderSetSource> programs;
  auto fail = [&](const std::string& what) {
    if (error) *error = path + ":" + std::to_string(number) + ": error: " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    // The comment is cut before the words are split, so it may follow a statement. Blank lines are
    // skipped but still counted, which keeps the reported number right.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind, name, file, extra;
    if (!(words >> kind)) continue;
    if (!(words >> name >> file) || (words >> extra))
      return fail("expected \"vertex|fragment <program name> <file>\"");
    ShaderSetSource s;
    if (kind == "vertex")
      s.kind = rhi::programVertex;
    else if (kind == "fragment")
      s.kind = rhi::programFragment;
    else
      return fail("unknown program kind \"" + kind + "\" (vertex or fragment)");
    // The extraction above succeeded, so file has a first character to test. ".." is searched for
    // as plain text, which refuses "a..b" as well; "sub/a" passes.
    if (file.find("..") != std::string::npos || file[0] == '/' || file.find(':') != std::string::npos)
      return fail("the file \"" + file + "\" must lie beside the description");
    s.name = name;
    s.source_name = file;
    if (!read_file(folder + file, &s.text)) return fail("cannot read \"" + file + "\"");
    programs.push_back(std::move(s));
  }
  if (programs.empty()) {
    number = 1;
    return fail("no programs");
  }
  *out = std::move(programs);
  return true;
}

} // namespace pack
