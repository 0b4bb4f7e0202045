/*
 * Turns HLSL text into GLSL in stages: glslang parses and links it into SPIR-V, SPIRV-Cross
 * reflects that SPIR-V, and the same SPIRV-Cross compiler then prints GLSL 4.50. Between
 * reflection and printing, HLSL registers and semantics are replaced by the bindings and locations
 * used on the OpenGL side, and the register numbers are noted in a ShaderCode. The binary is
 * assembled after the last check has passed, so an early return leaves nothing half written. The
 * helpers bring the tools' logs and errors into one message form.
 */
#include "Platform/gpu/gpu_ShaderCompiler.h"

#include "Platform/gpu/gpu_ShaderCode.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace gpu {

namespace {

// glslang needs its process-wide setup before the first parse; the flag lets several threads enter
// compile_shader without running it twice.
std::once_flag glslang_once;

// Register classes get bindings of their own ranges, so that t0, s0 and b0 stay apart and a texture or
// sampler declared without a register takes the lowest free one of its class, as the device compiler does.
constexpr uint32_t texture_binding_base = 32;
// With these bases t3 gets binding 35, s2 gets 66 and b1 stays 1. The bases are subtracted again
// when the pairs are read back, so both uses have to change together.
constexpr uint32_t sampler_binding_base = 64;

// Cuts a semantic at its trailing digits and upper-cases the rest: "texcoord3" gives "TEXCOORD"
// and 3, "Color" gives "COLOR" and 0. HLSL semantics ignore case, while varying_location compares
// exactly.
void split_semantic(const char* text, char (&name)[32], uint32_t& index)
{
  size_t n = std::strlen(text);
  size_t digits = n;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1]))) --digits;
  // One byte is kept for the terminator, so a name longer than 31 characters is cut.
  size_t len = digits < sizeof(name) - 1 ? digits : sizeof(name) - 1;
  for (size_t i = 0; i < len; ++i) name[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
  name[len] = 0;
  index = digits < n ? uint32_t(std::strtoul(text + digits, nullptr, 10)) : 0;
}

// Both stages place a varying by its semantic, so a vertex output meets the pixel input of the same name
// whatever order the two declare them in.
int varying_location(const char* name, uint32_t index)
{
  struct Slot {
    const char* name;
    int first, count;
  };
  // A row owns the locations first to first + count - 1. Rows must not overlap, or two semantics
  // would share a location; together they fill 0 to 31.
  static const Slot slots[] = {
      {"TEXCOORD", 0, 16}, {"COLOR", 16, 4},  {"NORMAL", 20, 2},      {"TANGENT", 22, 2}, {"BINORMAL", 24, 2},
      {"POSITION", 26, 2}, {"FOG", 28, 1},    {"BLENDWEIGHT", 29, 1}, {"BLENDINDICES", 30, 1}, {"PSIZE", 31, 1},
  };
  // COLOR1 gives 16 + 1 = 17. NORMAL2 is past the two slots of its row and gives -1, as an unknown
  // name does.
  for (const Slot& s : slots)
    if (std::strcmp(name, s.name) == 0) return index < uint32_t(s.count) ? s.first + int(index) : -1;
  return -1;
}

// glslang writes "ERROR: file:line: text"; the engine's form is "file(line) : text".
void append_log(std::string& messages, const char* log)
{
  const char* p = log;
  while (p && *p) {
    // A last line without a newline is still handled; p is then null and ends the loop.
    const char* end = std::strchr(p, '\n');
    std::string line = end ? std::string(p, end) : std::string(p);
    p = end ? end + 1 : nullptr;
    if (line.empty()) continue;
    std::string body = line;
    bool is_error = false;
    for (const char* kind : {"ERROR: ", "WARNING: "}) {
      if (body.rfind(kind, 0) == 0) {
        body = body.substr(std::strlen(kind));
        is_error = kind[0] == 'E';
      }
    }
    // glslang's closing summary lines carry no source position and add nothing to the errors
    // before them.
    if (body.find("compilation terminated") != std::string::npos ||
        body.find("compilation errors.  No code generated.") != std::string::npos)
      continue;
    // Locate "file:line:" from the right of the first ": " so file names may hold colons.
    size_t text_at = body.find(": ");
    // In "ERROR: a.hlsl:12: bad token" the prefix is already gone, the first ": " is at 9 and the
    // colon before it at 6. That leaves "a.hlsl" and "12", and the line becomes "a.hlsl(12) :
    // error: bad token".
    size_t colon = text_at == std::string::npos ? std::string::npos : body.rfind(':', text_at - 1);
    if (text_at != std::string::npos && colon != std::string::npos && colon + 1 < text_at) {
      std::string file = body.substr(0, colon);
      std::string number = body.substr(colon + 1, text_at - colon - 1);
      // Anything but digits between the colons is no line number; the text then goes out unsplit
      // below.
      bool numeric = !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
      if (numeric) {
        messages += file + "(" + number + ") : " + (is_error ? "error: " : "") + body.substr(text_at + 2) + "\n";
        continue;
      }
    }
    messages += body + "\n";
  }
}

// Owns the SPIRV-Cross context. The compiler, lists and strings obtained through it live as long
// as the context does, and the destructor covers the many early returns.
struct CrossContext {
  spvc_context ctx = nullptr;
  std::string error;
  ~CrossContext() { if (ctx) spvc_context_destroy(ctx); }
};

// Keeps the text of a failure, since the failing call itself returns just a code. A later error
// replaces an earlier one.
void cross_error(void* user, const char* text)
{
  static_cast<CrossContext*>(user)->error = text;
}

// Returns false so that a check can report and leave in one statement. The line number is 0
// because these errors concern the whole shader.
bool fail(std::string& messages, const char* name, const char* what, const std::string& detail)
{
  messages += std::string(name) + "(0) : error: " + what + (detail.empty() ? "" : ": ") + detail + "\n";
  return false;
}

} // namespace

bool compile_shader(ShaderStage stage, const char* name, const char* source, std::vector<uint8_t>& out,
                    std::string& messages)
{
  out.clear();
  if (!name) name = "<shader>";
  if (!source) return fail(messages, name, "no source text", "");
  std::call_once(glslang_once, [] { glslang::InitializeProcess(); });

  const EShLanguage lang = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
  std::vector<uint32_t> spirv;
  {
    // The program is declared after the shader it refers to and so is destroyed first, as glslang
    // requires. Neither is needed once the SPIR-V words are in the vector.
    glslang::TShader shader(lang);
    const char* strings[] = {source};
    const int lengths[] = {int(std::strlen(source))};
    const char* names[] = {name};
    shader.setStringsWithLengthsAndNames(strings, lengths, names, 1);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setHlslIoMapping(true);
    // Declarations without an explicit location or register get one assigned.
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    shader.setShiftBinding(glslang::EResTexture, texture_binding_base);
    shader.setShiftBinding(glslang::EResSampler, sampler_binding_base);
    // Makes glslang write the HLSL semantics into the SPIR-V as decorations. Without them the
    // interface step further down would refuse the shader.
    shader.setEnvTargetHlslFunctionality1();
    const EShMessages rules = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslLegalization);
    if (!shader.parse(GetDefaultResources(), 100, false, rules)) {
      append_log(messages, shader.getInfoLog());
      return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO works on a linked program, so it comes second and is skipped when the link fails.
    if (!program.link(rules) || !program.mapIO()) {
      append_log(messages, program.getInfoLog());
      return false;
    }
    glslang::SpvOptions options;
    options.generateDebugInfo = false;
    options.disableOptimizer = false;
    glslang::GlslangToSpv(*program.getIntermediate(lang), spirv, &options);
  }

  CrossContext cc;
  if (spvc_context_create(&cc.ctx) != SPVC_SUCCESS) return fail(messages, name, "SPIR-V translator unavailable", "");
  spvc_context_set_error_callback(cc.ctx, cross_error, &cc);
  spvc_parsed_ir ir = nullptr;
  spvc_compiler comp = nullptr;
  // The compiler takes over the parsed IR, so ir is not to be used after this.
  if (spvc_context_parse_spirv(cc.ctx, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(cc.ctx, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) != SPVC_SUCCESS)
    return fail(messages, name, "SPIR-V not accepted", cc.error);

  spvc_set active = nullptr;
  spvc_resources res = nullptr;
  // Reflection is limited to variables the entry point uses, so an unused buffer is not listed and
  // its register count stays 0.
  if (spvc_compiler_get_active_interface_variables(comp, &active) != SPVC_SUCCESS ||
      spvc_compiler_create_shader_resources_for_active_variables(comp, &res, active) != SPVC_SUCCESS)
    return fail(messages, name, "reflection failed", cc.error);

  ShaderCode code;
  code.stage = stage;
  uint8_t registers[program_register_counts] = {};

  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
  for (size_t i = 0; i < count; ++i) {
    // The binding is still the HLSL register here, since b registers have no shift. It has to be
    // read before the end of the loop body overwrites it.
    uint32_t reg = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
    if (reg >= max_constant_buffers) return fail(messages, name, "constant buffer register above b7", list[i].name);
    size_t size = 0;
    spvc_compiler_get_declared_struct_size(comp, spvc_compiler_get_type_handle(comp, list[i].base_type_id), &size);
    // 255 is the largest count that fits the single byte stored per buffer.
    if (size > 255 * 16) return fail(messages, name, "constant buffer larger than 255 registers", list[i].name);
    // Rounded up to whole 16-byte registers: 20 bytes give (20 + 15) / 16 = 2.
    registers[reg] = uint8_t((size + 15) / 16);
    // OpenGL has no descriptor sets; the binding alone has to tell the buffers of both stages
    // apart.
    spvc_compiler_unset_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
    spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationBinding, ubo_binding(stage, reg));
  }

  // A texture read only by its integer coordinates (Load) has no sampler of its own: it is paired with a
  // stand-in, whose state a fetch ignores.
  spvc_variable_id dummy_sampler = 0;
  // Has to run before the pairs are built, because the pairing uses the sampler made here. The id
  // stays 0 when no fetch needs one.
  if (spvc_compiler_build_dummy_sampler_for_combined_images(comp, &dummy_sampler) != SPVC_SUCCESS)
    return fail(messages, name, "texture-sampler pairing failed", cc.error);
  if (spvc_compiler_build_combined_image_samplers(comp) != SPVC_SUCCESS)
    return fail(messages, name, "texture-sampler pairing failed", cc.error);
  const spvc_combined_image_sampler* pairs = nullptr;
  size_t pair_count = 0;
  spvc_compiler_get_combined_image_samplers(comp, &pairs, &pair_count);
  const spvc_reflected_resource* images = nullptr;
  size_t image_count = 0;
  spvc_resources_get_resource_list_for_type(res, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, &images, &image_count);
  if (pair_count > max_samplers) return fail(messages, name, "more than 16 texture-sampler pairs", "");
  // A unit stands for a pair, not for a texture: t0 read through both s0 and s1 takes two units,
  // each with texture 0.
  for (size_t i = 0; i < pair_count; ++i) {
    ShaderSampler s;
    s.unit = uint8_t(i);
    // The subtraction is unsigned, so a binding below its base wraps to a huge number and fails
    // the same range check as one that is too high.
    uint32_t t = spvc_compiler_get_decoration(comp, pairs[i].image_id, SpvDecorationBinding) - texture_binding_base;
    uint32_t r = dummy_sampler && pairs[i].sampler_id == dummy_sampler
                     ? 0
                     : spvc_compiler_get_decoration(comp, pairs[i].sampler_id, SpvDecorationBinding) - sampler_binding_base;
    if (t >= max_shader_resources || r >= max_samplers)
      return fail(messages, name, "texture or sampler register above 15", "");
    s.texture = uint8_t(t);
    s.sampler = uint8_t(r);
    s.cube = 0;
    // A pair carries ids but no type, so its image is looked up in the reflected list to learn
    // whether it is a cube.
    for (size_t k = 0; k < image_count; ++k)
      if (images[k].id == pairs[i].image_id)
        s.cube = spvc_type_get_image_dimension(spvc_compiler_get_type_handle(comp, images[k].base_type_id)) == SpvDimCube;
    code.samplers.push_back(s);
    spvc_compiler_unset_decoration(comp, pairs[i].combined_id, SpvDecorationDescriptorSet);
    // The stored unit counts from 0 within the stage, while the binding in the GLSL adds the
    // stage's first unit.
    spvc_compiler_set_decoration(comp, pairs[i].combined_id, SpvDecorationBinding, first_texture_unit(stage) + s.unit);
  }

  // Vertex inputs keep their locations and are listed for input layouts; varyings move to their semantic's slot.
  auto interface = [&](spvc_resource_type type, bool is_vertex_input) -> bool {
    // Refills the list and count that the constant buffer loop used; that loop is done with them.
    spvc_resources_get_resource_list_for_type(res, type, &list, &count);
    for (size_t i = 0; i < count; ++i) {
      const char* semantic = spvc_compiler_get_decoration_string(comp, list[i].id, SpvDecorationUserSemantic);
      if (!semantic || !*semantic) return fail(messages, name, "interface variable without semantic", list[i].name);
      ShaderInput in;
      split_semantic(semantic, in.semantic, in.index);
      if (is_vertex_input) {
        in.location = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationLocation);
        if (in.location >= max_vertex_buffers) return fail(messages, name, "too many vertex inputs", semantic);
        code.inputs.push_back(in);
      } else {
        int loc = varying_location(in.semantic, in.index);
        if (loc < 0) return fail(messages, name, "semantic has no varying slot", semantic);
        spvc_compiler_set_decoration(comp, list[i].id, SpvDecorationLocation, uint32_t(loc));
      }
    }
    return true;
  };
  // A pixel shader's outputs are not visited and keep the locations they already have.
  if (stage == ShaderStage::Vertex) {
    if (!interface(SPVC_RESOURCE_TYPE_STAGE_INPUT, true) || !interface(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, false)) return false;
  } else if (!interface(SPVC_RESOURCE_TYPE_STAGE_INPUT, false)) {
    return false;
  }

  spvc_compiler_options opts = nullptr;
  spvc_compiler_create_compiler_options(comp, &opts);
  spvc_compiler_options_set_uint(opts, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  // The stages are compiled apart, so the GLSL is written for separable programs, where varyings
  // meet by location.
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
  spvc_compiler_options_set_bool(opts, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_TRUE);
  spvc_compiler_install_compiler_options(comp, opts);
  const char* glsl = nullptr;
  // The text is generated from the decorations, so every change to them has to come before this
  // call.
  if (spvc_compiler_compile(comp, &glsl) != SPVC_SUCCESS || !glsl)
    return fail(messages, name, "GLSL generation failed", cc.error);
  code.glsl = glsl;

  std::vector<uint8_t> device;
  write_shader_code(code, device);
  uint32_t n = uint32_t(device.size());
  // Low byte first whatever the host's byte order: 0x1234 is written as 34 12 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  out.insert(out.end(), device.begin(), device.end());
  // The table is all zeros here. The whole binary comes to 4 + n + 16 + 8 bytes.
  out.insert(out.end(), program_table_size, uint8_t(0));
  out.insert(out.end(), registers, registers + program_register_counts);
  return true;
}

} // namespace gpu
