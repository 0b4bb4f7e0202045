// Material presets and material sets on the render interface's device, headless: records from the
// content library, descriptions, inheritance, and real pixels of quads drawn through filled packets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialPresetDesc.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_MaterialVariant.h"

namespace v3_MaterialPreset_test_local {

using gpu::test::argb;

// Two samplers on one pass, for inheritance of textures by slot.
const char* const preset_two_samplers = R"(
fragment_in
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float2 uv : TEXCOORD0;
};
fragment_out
{
    float4 color : COLOR0;
};
sampler2D BaseMap;
sampler2D DetailMap;
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = tex2D(BaseMap, i.uv) * tex2D(DetailMap, i.uv) * DiffuseColor;
    return o;
}
)";

// Three values in one shared buffer, for changes that derived presets partly override.
const char* const preset_three_values = R"(
fragment_in
{
    float4 position : POSITION;
    float4 shade : COLOR0;
    float2 uv : TEXCOORD0;
};
fragment_out
{
    float4 color : COLOR0;
};
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
[shared, Material] property float4 Gloss = float4(0, 0, 0, 0);
[shared, Material] property float2 Tint = float2(0.5, 0.5);
fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = DiffuseColor + Gloss + float4(Tint, 0, 0);
    return o;
}
)";

// Builds a material whose "default" pass runs the given fragment program. The two flags shape what
// a preset has to match: with pins, its signature needs one value for LIGHTING and one for BLEND;
// with shadow, it gets a second pass record. Tests that pass false for pins also clear the
// signature and pin_uids of their preset records.
pack::MaterialRecord preset_material_record(const char* uid, const char* fprog, bool pins = true, bool shadow = true)
{
  pack::MaterialRecord r;
  r.uid = uid;
  // "default" goes in first, so it is pass 0; packet() and the preset_prop() calls with index 0
  // depend on that order.
  r.passes.push_back({"default", "shaders/vp-mesh.sl", fprog, 0});
  // The shadow pass has its own fragment program without a DiffuseColor, which lets a test see one
  // property match in pass 0 and stay unmatched in pass 1.
  if (shadow) r.passes.push_back({"shadow", "shaders/vp-mesh.sl", "shaders/fp-mesh_shadow.sl", 0});
  if (pins) {
    // The second argument is the pin's default value, taken when a description leaves the pin out.
    // LIGHTING comes before BLEND, and variant signatures are read in the same order: entry 0 is
    // the lighting, entry 1 the blending.
    r.pins.push_back({"LIGHTING", "NONE", {{"NONE", "unlit"}, {"PERVERTEX", "per vertex"}}});
    r.pins.push_back({"BLEND", "BLEND_NONE", {{"BLEND_NONE", "opaque"}, {"BLEND_ALPHA", "alpha blended"}}});
  }
  return r;
}

// A minimal valid preset record for a material made with pins. An empty base means the preset
// inherits from nothing. The caller adds properties, params and textures to the returned copy.
pack::MaterialPresetRecord preset_record(const char* uid, const char* material, const char* base = "")
{
  pack::MaterialPresetRecord p;
  p.uid = uid;
  p.material_uid = material;
  p.base_uid = base;
  // signature and pin_uids run in parallel: "NONE" belongs to LIGHTING and "BLEND_NONE" to BLEND.
  // Change or clear both together.
  p.signature = {"NONE", "BLEND_NONE"};
  p.pin_uids = {"LIGHTING", "BLEND"};
  return p;
}

// Sends the record through its binary form, so the writer and the preset's reader are exercised
// together. Returns false when the preset refuses the record. It does not resolve: base links and
// indirections are left for a later resolve().
bool preset_load(viz3::MaterialPreset* p, const pack::MaterialPresetRecord& r)
{
  std::string bytes = pack::write_MaterialPreset(r);
  // The stream is given the buffer of the local string, so bytes has to stay alive until load()
  // returns.
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  return p->load(s);
}

// A preset from the text of a description.
bool preset_desc(const char* text, v3_MaterialPreset* out)
{
  DataTree tree;
  DataParser parser;
  // False here means the text is not parseable, which is kept apart from a build() failure: tests
  // assert on this result first and then expect the refusal from build().
  if (!parser.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "preset.tc")) return false;
  // The text needs a node named "preset" at its top level; fields it leaves out come out with the
  // description's defaults, such as "wrap" addressing.
  return v3_MaterialPreset::da_desc().load(tree.root_node()->find_child("preset"), out);
}

// Reads floats back from a constant buffer's value in memory, starting at a register. A missing
// buffer gives an empty vector, so a comparison fails instead of crashing. The range is not
// checked: the caller must keep the floats asked for inside the buffer.
std::vector<float> preset_register_values(rhi::Handle cb, uint32_t reg, uint32_t floats)
{
  const rhi::ConstBuffer* b = rhi::find_const_buffer(cb);
  if (!b || !b->_value) return {};
  // A register is 16 bytes, or four floats: register 2 starts at byte 32, which is float 8 of the
  // buffer.
  const float* f = reinterpret_cast<const float*>(b->_value + reg * 16);
  return std::vector<float>(f, f + floats);
}

// Finds a property by the hash of its name among those the preset's own record states for one
// pass. A value that is merely inherited gives null, so tests take its register from the base's
// property instead. The pointer leads into the preset's own list: do not keep it past clear() or
// the preset's deletion.
const viz3::MaterialPreset::Property* preset_prop(const viz3::MaterialPreset& p, uint32_t pass, const char* name)
{
  const viz3::MaterialPreset::PassRecord* r = p.pass(pass);
  if (!r) return nullptr;
  for (const auto& q : r->properties)
    if (q.uid.hash() == calc_hash(name)) return &q;
  return nullptr;
}

// The value of a property as the preset's own (or inherited) buffer holds it.
std::vector<float> preset_buffer_value(const viz3::MaterialPreset&, const viz3::MaterialPreset::Property& q,
                                       rhi::Handle buffer)
{
  // Reads the whole register, four floats, even if the property is shorter; compare just the
  // leading floats in that case.
  return preset_register_values(buffer, uint32_t(q.reg), 4);
}

// One vertex of the test quads: position, normal, texture coordinates. The structs are copied as
// raw bytes into the vertex buffer, so the order of the fields and the stride of 32 bytes are the
// vertex format; adding or moving a field changes what the vertex program reads.
struct PresetVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

// Used as the World matrix of each packet, so a quad's corners keep the coordinates given to
// quad() and can be probed through px() and py() with the same numbers.
const float preset_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Stands in for the game's texture lookup with a plain map from name to texture. It does not own
// the textures, and a name that was not added is reported as null, which is how the description
// naming "gone" gets its acquire error.
class PresetTextures : public viz3::TextureAcquirer {
public:
  rhi::Texture* acquire(const char* name) override
  {
    // find() rather than operator[], which would insert a null entry for each unknown name.
    auto it = textures.find(name);
    return it == textures.end() ? nullptr : it->second;
  }
  std::map<std::string, rhi::Texture*> textures;
};

// Shared setup for the preset and set tests. Objects a test makes through owned(), quad() and
// load_package() are remembered here and given back in TearDown(); presets handed to
// Material::register_preset() are made with a plain new and must not go into these lists, since
// they outlive the case.
class MaterialPresets : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    // The base fixture goes first: the steps below write into its tmp folder.
    support::TextureCaseTest::SetUp();
    viz3::MaterialSet::register_class();
    support::install_content_shaders();
    // Written under shaders/ because the material records name the programs by that path, just
    // like the content's own ones.
    tmp.write("shaders/fp-two.sl", preset_two_samplers);
    tmp.write("shaders/fp-three.sl", preset_three_values);
    // The acquirer is a member of this fixture, so Material holds a pointer that is good for one
    // test; TearDown() takes it back before the fixture is gone.
    viz3::Material::set_texture_acquirer(&_acquirer);
  }
  void TearDown() override
  {
    viz3::Material::set_texture_acquirer(nullptr);
    // Presets go before the vertex buffers and packages, while MaterialSet's class is still
    // registered and the base fixture is still up.
    for (auto* p : _owned) delete p;
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _targets) rhi::destroy_texture(h);
    // Unloading comes before unregister_class(), so the sets in these packages are let go while
    // their class is still known.
    for (const std::string& p : _packages) ResourceCache::instance().unload_package(p.c_str());
    viz3::MaterialSet::unregister_class();
    support::TextureCaseTest::TearDown();
  }

  // A new preset that TearDown() deletes. Use it for presets that are not registered; registering
  // one as well would leave the material's table with a pointer to a deleted preset.
  viz3::MaterialPreset* owned()
  {
    _owned.push_back(new viz3::MaterialPreset);
    return _owned.back();
  }

  // Packs the records into a package in memory and loads it under the given name. The class and
  // version are written as given, without a check, so a test can write a set with a wrong version
  // and watch the loader turn it away.
  bool load_package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& records,
                    uint8_t version = pack::MaterialSet3Version, const char* cls = "MaterialSet3")
  {
    pack::PackageWriter w;
    for (const auto& r : records) w.add(cls, r.first, r.second, version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    // Remembered before the load, so the name is also unloaded at the end of the test when the
    // load fails partway.
    _packages.push_back(name);
    return ResourceCache::instance().load_package_stream(s, name.c_str());
  }

  // A one-colour texture (0xAARRGGBB) known to the acquirer and the resource cache by name.
  rhi::Texture* texture(const std::string& name, uint32_t argb_color)
  {
    // Four equal texels, so wherever a quad samples the texture, and with whatever filter, the
    // result is the same colour.
    pack::Texture3Desc d = pack::texture_from_argb(2, 2, {argb_color, argb_color, argb_color, argb_color});
    EXPECT_TRUE(load_package("tex-" + name, {{name, pack::write_Texture3(d)}}, pack::Texture3Version, "Texture3"));
    // Registered presets keep their textures for the run, and later tests resolve every preset again.
    _packages.pop_back();
    // Looks the texture up again by name, since the package load hands back nothing but success.
    // If the name is not found, null is stored, and acquire() then answers as it does for an
    // unknown texture.
    const uint32_t id = rhi::find_texture(name.c_str());
    auto* t = id ? static_cast<rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
    _acquirer.textures[name] = t;
    return t;
  }

  // A quad from (x0, y0) top left to (x1, y1) at depth z; front-facing unless reversed.
  rhi::Handle quad(float x0, float y0, float x1, float y1, float z = 0.5f, bool reversed = false)
  {
    // The lambda copies z, so the whole quad lies at one depth. The triangles are top left, top
    // right, bottom left and then bottom left, top right, bottom right.
    auto v = [z](float x, float y, float u, float w) { return PresetVertex{x, y, z, 0, 0, -1, u, w}; };
    PresetVertex q[6] = {v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x0, y1, 0, 1),
                         v(x0, y1, 0, 1), v(x1, y0, 1, 0), v(x1, y1, 1, 1)};
    // Swapping the last two corners of each triangle turns its winding round while the area
    // covered stays the same: top left, top right, bottom left becomes top left, bottom left, top
    // right. The quad is then seen from its back.
    if (reversed) {
      std::swap(q[1], q[2]);
      std::swap(q[4], q[5]);
    }
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, sizeof(q), q, rhi::usageStatic);
    // The packets refer to the buffer by handle and may be drawn several times, so it is kept
    // until TearDown().
    _vbs.push_back(h);
    return h;
  }

  // A packet ready to draw a quad with the preset's "default" pass. The caller gives it back with
  // release_packet(0, ...) on the same preset when done with it.
  rhi::RenderPacket packet(viz3::MaterialPreset& preset, rhi::Handle vb)
  {
    rhi::RenderPacket p;
    // Must come first: it puts the buffers into the packet, and set_unique_prop() then writes
    // World into the one that belongs to this packet.
    EXPECT_TRUE(preset.fill_packet(FixedName("default"), &p));
    EXPECT_TRUE(preset.set_unique_prop(0, FixedName("World"), preset_identity, p));
    p.vertex_stream_count = 1;
    p.vertex_buffers[0] = vb;
    // Two triangles, the six vertices that quad() writes.
    p.primitive_count = 2;
    return p;
  }

  // The packets drawn in order on the back buffer over blue, with its depth buffer cleared.
  gpu::test::Image draw(const std::vector<rhi::RenderPacket>& packets)
  {
    return support::draw_packets(packets.data(), uint32_t(packets.size()));
  }

  static uint32_t px(float x) { return support::clip_px(x); }
  static uint32_t py(float y) { return support::clip_py(y); }

  PresetTextures _acquirer;
  // Presets deleted in TearDown(), all of them made by owned().
  std::vector<viz3::MaterialPreset*> _owned;
  std::vector<rhi::Handle> _vbs, _targets;
  std::vector<std::string> _packages;
};

} // namespace v3_MaterialPreset_test_local
using namespace v3_MaterialPreset_test_local;

// Each refusal must name its reason in the log and leave the preset empty, as if nothing had been
// read.
TEST_F(MaterialPresets, RecordsAreRefusedForUnknownMaterialsAndPastTheLimits)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.limits", "shaders/fp-mesh.sl")), nullptr);
  // Gives a fresh valid record each time, so each case below is wrong in a single respect and its
  // message can have no other cause.
  auto base = [] { return preset_record("r", "unit.p.limits"); };
  pack::MaterialPresetRecord unknown = preset_record("r", "unit.p.nosuch");
  pack::MaterialPresetRecord long_sig = base();
  // The record already has two entries; 15 more make 17, one past the limit of 16.
  for (int i = 0; i < 15; ++i) long_sig.signature.push_back("NONE");
  pack::MaterialPresetRecord long_value = base();
  // 17 words for a single property, again one past the limit. The check is by the record's own
  // count and not by the four floats that DiffuseColor really has.
  long_value.properties.push_back({"DiffuseColor", "", false, std::vector<float>(17, 1.0f)});
  pack::MaterialPresetRecord global = base();
  // AmbientColor and World are declared by the mesh programs with Global and Unique scope. Presets
  // hold values for Shared properties alone, so both are refused by scope even though the names
  // exist.
  global.properties.push_back({"AmbientColor", "", false, {1, 1, 1, 1}});
  pack::MaterialPresetRecord unique = base();
  unique.properties.push_back({"World", "", false, std::vector<float>(16, 1.0f)});
  struct Case {
    const char* what;
    pack::MaterialPresetRecord rec;
    const char* message;
  } cases[] = {
      {"unknown material", unknown, "unknown material \"unit.p.nosuch\""},
      {"17 signature entries", long_sig, "17 signature entries (at most 16)"},
      {"17 value words", long_value, "property \"DiffuseColor\" has 17 value words (at most 16)"},
      {"Global property", global, "invalid scope in property \"AmbientColor\" (Global), must be Shared"},
      {"Unique property", unique, "invalid scope in property \"World\" (Unique), must be Shared"},
  };
  for (const Case& c : cases) {
    support::CaptureLog log;
    viz3::MaterialPreset p;
    EXPECT_FALSE(preset_load(&p, c.rec)) << c.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.MaterialPreset", c.message)) << c.what << "\n" << log.text();
    // No half-loaded state: a refused preset counts as not initialised and shows no passes.
    EXPECT_FALSE(p.is_inited()) << c.what;
    EXPECT_EQ(p.pass_count(), 0u) << c.what;
  }
  // Cut anywhere, a good record is refused, never read past its end.
  pack::MaterialPresetRecord good = base();
  // One property, one param and one texture, so that some of the cuts fall inside each of the
  // record's lists.
  good.properties.push_back({"DiffuseColor", "", false, {1, 0, 0, 1}});
  good.params.push_back({"gain", "Shade", {1, 2, 3, 4}});
  good.textures.push_back({"DiffuseMap", "nosuch", 1, 1, 0, 0, 0.5f});
  const std::string bytes = pack::write_MaterialPreset(good);
  // Cuts at 0, 3, 6 and so on, each shorter than the full record, so each load has to fail. The
  // stream is told the shortened length although the bytes go on behind it.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    support::CaptureLog log;
    viz3::MaterialPreset p;
    InMemStream s(bytes.data(), uint32_t(cut));
    EXPECT_FALSE(p.load(s)) << cut;
  }
}

// The record states its properties once, without naming a pass; loading makes a record for each
// pass of the material and matches the names against that pass's programs.
TEST_F(MaterialPresets, ARecordIsReadOncePerPassAndMatchedAgainstEachPass)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.two", "shaders/fp-mesh.sl")), nullptr);
  pack::MaterialPresetRecord r = preset_record("red", "unit.p.two");
  r.properties.push_back({"DiffuseColor", "", false, {1, 0, 0, 1}});
  // A name that no program declares is no error: the entry stays in the list with stage 0 and gets
  // no buffer.
  r.properties.push_back({"NotDeclared", "", false, {7}});
  r.params.push_back({"gain", "Shade", {1, 2, 3, 4}});
  r.depth_write = false;
  r.culling_disabled = true;
  viz3::MaterialPreset* p = owned();
  ASSERT_TRUE(preset_load(p, r));
  EXPECT_TRUE(p->is_inited());
  // load() initialises the preset, but links to a base and indirections wait for resolve().
  EXPECT_FALSE(p->is_resolved());
  ASSERT_EQ(p->pass_count(), 2u);
  const auto* a = p->pass(0);
  const auto* b = p->pass(1);
  EXPECT_STREQ(a->pass_uid.c_str(), "default");
  EXPECT_STREQ(b->pass_uid.c_str(), "shadow");
  // The same lists in both passes, each property matched against its own pass's programs.
  EXPECT_EQ(a->properties.count(), 2u);
  EXPECT_EQ(b->properties.count(), 2u);
  EXPECT_EQ(a->params.count(), 1u);
  EXPECT_EQ(b->params.count(), 1u);
  // Stage 2 is the fragment program here, where DiffuseColor is declared; stage 0 marks a property
  // that found no place in this pass.
  EXPECT_EQ(a->properties[0].stage, 2u);
  EXPECT_EQ(a->properties[0].length, 4u);
  EXPECT_EQ(a->properties[1].stage, 0u);
  EXPECT_EQ(b->properties[0].stage, 0u); // the shadow pass has no DiffuseColor
  // A buffer is made where at least one property matched: one for the default pass, none for the
  // shadow pass.
  EXPECT_EQ(a->bindings.count(), 1u);
  EXPECT_EQ(b->bindings.count(), 0u);
  EXPECT_FLOAT_EQ(a->params[0].value[2], 3.0f);
  // Each option is its own bit. Depth test is on by default and culling was disabled by the
  // record; the depth-write bit is missing because the record turned it off.
  EXPECT_EQ(p->options(), viz3::MaterialPreset::optDepthTest | viz3::MaterialPreset::optCullingDisabled);
  EXPECT_NE(p->depth_stencil_state(), rhi::InvalidHandle);
  // The sort key: the material's hash in the upper half, the preset's low 16 bits in the lower one.
  EXPECT_EQ(p->sort_key(), (calc_hash("unit.p.two") << 16) | (calc_hash("red") & 0xFFFF));
}

// The same preset as text instead of a binary record: defaults for what is left out, the forms a
// value may take, and the messages of the descriptions that build() refuses.
TEST_F(MaterialPresets, BuildingFromADescription)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.build", "shaders/fp-mesh_tex.sl")), nullptr);
  // The texture has to be known before build(), which acquires the textures itself and fails if
  // one is missing.
  texture("unit-white", 0xFFFFFFFF);
  v3_MaterialPreset d;
  ASSERT_TRUE(preset_desc(R"(preset {
      uid = "lit" material_uid = "unit.p.build"
      signature { pin { uid = "LIGHTING" value = "PERVERTEX" } }
      property { uid = "DiffuseColor" value = "1, 2, 3" }
      property { uid = "Shade" value = "5" }
      texture { sampler_uid = "DiffuseMap" resource_uid = "unit-white" addr_mode_horz = "CLAMP" tex_filter = "nearest" }
      options { culling_disabled = yes }
    })", &d));
  EXPECT_EQ(d.texture[0].addr_mode_horz.value(), 1);
  EXPECT_EQ(d.texture[0].addr_mode_vert.value(), 0); // "wrap"
  EXPECT_EQ(d.texture[0].mip_filter.value(), 2);     // "linear"
  MessageLog log;
  viz3::MaterialPreset* p = owned();
  ASSERT_TRUE(p->build(d, &log)) << (log.entries().count() ? log.entries()[0].text : "");
  // After build() no message log may be left set on Material; otherwise later messages would go to
  // a log that has since gone out of scope. The failing cases at the end check the same.
  EXPECT_EQ(viz3::Material::message_log(), nullptr);
  // One pin named: the other takes its default.
  ASSERT_NE(p->variant(), nullptr);
  EXPECT_EQ(p->variant()->signature()[0], calc_hash("PERVERTEX"));
  EXPECT_EQ(p->variant()->signature()[1], calc_hash("BLEND_NONE"));
  const auto* color = preset_prop(*p, 0, "DiffuseColor");
  const auto* shade = preset_prop(*p, 0, "Shade");
  ASSERT_TRUE(color && shade);
  // Three numbers for a float4: the component left out becomes 0, not the 1 that the shader's own
  // default has there.
  EXPECT_EQ(std::vector<float>(color->value, color->value + 4), (std::vector<float>{1, 2, 3, 0}));
  EXPECT_FLOAT_EQ(shade->value[0], -1.0f); // indirect: no literal value
  // Two properties of one buffer share one preset-owned buffer.
  EXPECT_EQ(p->pass(0)->bindings.count(), 1u);
  EXPECT_EQ(color->buffer, shade->buffer);
  EXPECT_EQ(p->options() & viz3::MaterialPreset::optCullingDisabled, viz3::MaterialPreset::optCullingDisabled);

  // Colours of eight and six digits as the description's text gives them, scripts and the whole length
  // of a value.
  v3_MaterialPreset six;
  ASSERT_TRUE(preset_desc(R"(preset {
      uid = "colour6" material_uid = "unit.p.build"
      property { uid = "DiffuseColor" value = #00FF80 }
      texture { sampler_uid = "DiffuseMap" resource_uid = "unit-white" }
    })", &six));
  viz3::MaterialPreset* q6 = owned();
  // Six digits are red, green, blue: 00 gives 0, FF gives 1, 80 gives 128/255, and the missing
  // alpha counts as 1. This differs from the list of numbers above, where a missing fourth value
  // is 0.
  ASSERT_TRUE(q6->build(six, &log));
  const auto* q6c = preset_prop(*q6, 0, "DiffuseColor");
  EXPECT_FLOAT_EQ(q6c->value[0], 0.0f);
  EXPECT_FLOAT_EQ(q6c->value[1], 1.0f);
  EXPECT_NEAR(q6c->value[2], 128.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(q6c->value[3], 1.0f);
  v3_MaterialPreset c;
  ASSERT_TRUE(preset_desc(R"(preset {
      uid = "colour" material_uid = "unit.p.build"
      property { uid = "DiffuseColor" value = #FF800040 script = "" }
      texture { sampler_uid = "DiffuseMap" resource_uid = "unit-white" }
    })", &c));
  // The description keeps the text as written; build() turns it into numbers. Eight digits are
  // read with alpha last: FF, 80, 00, 40 give 1, 128/255, 0 and 64/255. The empty script counts as
  // no script.
  EXPECT_STREQ(c.property[0].value.c_str(), "#FF800040");
  viz3::MaterialPreset* q = owned();
  ASSERT_TRUE(q->build(c, &log));
  const auto* qc = preset_prop(*q, 0, "DiffuseColor");
  EXPECT_FLOAT_EQ(qc->value[0], 1.0f);
  EXPECT_NEAR(qc->value[1], 128.0f / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(qc->value[2], 0.0f);
  EXPECT_NEAR(qc->value[3], 64.0f / 255.0f, 1e-6);
  // With a script named, the literal is not used: the red component starts at 0 although the text
  // still says FF.
  c.property[0].script.assign("pulse");
  viz3::MaterialPreset* s = owned();
  ASSERT_TRUE(s->build(c, &log));
  EXPECT_EQ(preset_prop(*s, 0, "DiffuseColor")->value[0], 0.0f);

  struct Case {
    const char* what;
    const char* text;
    const char* message;
  } cases[] = {
      {"unknown material", R"(preset { uid = "x" material_uid = "unit.p.none" })", "unknown material \"unit.p.none\""},
      {"Global", R"(preset { uid = "x" material_uid = "unit.p.build" property { uid = "AmbientColor" value = "1" } })",
       "invalid scope in property \"AmbientColor\" (Global), must be Shared"},
      {"Unique", R"(preset { uid = "x" material_uid = "unit.p.build" property { uid = "World" value = "1" } })",
       "invalid scope in property \"World\" (Unique), must be Shared"},
      {"unknown value", R"(preset { uid = "x" material_uid = "unit.p.build" signature { pin { uid = "BLEND" value = "ODD" } } })",
       "failed to get \"unit.p.build\" material-variant by signature:"},
      {"param of nothing", R"(preset { uid = "x" material_uid = "unit.p.build" param { uid = "gain" property_uid = "Nope" } })",
       "invalid property-uid (\"Nope\") in param \"gain\""},
      {"texture", R"(preset { uid = "x" material_uid = "unit.p.build" texture { sampler_uid = "DiffuseMap" resource_uid = "gone" } })",
       "failed to acquire sampler's \"DiffuseMap\" texture \"gone\""},
  };
  // Each text parses, so the refusal must come from build(). The error has to arrive in the log
  // passed in, and the preset must stay uninitialised.
  for (const Case& k : cases) {
    support::CaptureLog quiet;
    v3_MaterialPreset e;
    ASSERT_TRUE(preset_desc(k.text, &e)) << k.what;
    MessageLog m;
    viz3::MaterialPreset* f = owned();
    EXPECT_FALSE(f->build(e, &m)) << k.what;
    EXPECT_FALSE(f->is_inited()) << k.what;
    // All entries are joined because the expected message need not be the first one.
    std::string all;
    for (const auto& en : m.entries()) all += std::string(en.text) + "\n";
    EXPECT_NE(all.find(k.message), std::string::npos) << k.what << "\n" << all;
    EXPECT_EQ(viz3::Material::message_log(), nullptr) << k.what;
  }
}

// What a derived preset takes from its base, slot by slot and value by value, and what becomes of
// the link when either end is cleared.
TEST_F(MaterialPresets, InheritanceOfTexturesValuesAndRunTimeChanges)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.inherit", "shaders/fp-two.sl", false, false)),
            nullptr);
  rhi::Texture* stone = texture("unit-stone", 0xFF808080);
  rhi::Texture* moss = texture("unit-moss", 0xFF00FF00);
  auto record = [](const char* uid, const char* base) {
    pack::MaterialPresetRecord r = preset_record(uid, "unit.p.inherit", base);
    // The material was made without pins, so the signature and pin names that preset_record()
    // fills in have to go.
    r.signature.clear();
    r.pin_uids.clear();
    return r;
  };
  pack::MaterialPresetRecord base = record("base", "");
  base.properties.push_back({"DiffuseColor", "", false, {0.5f, 0.5f, 0.5f, 1}});
  base.textures.push_back({"BaseMap", "unit-stone"});
  pack::MaterialPresetRecord own = record("own", "base");
  own.properties.push_back({"DiffuseColor", "", false, {1, 0, 0, 1}});
  own.textures.push_back({"DetailMap", "unit-moss"});
  pack::MaterialPresetRecord plain = record("plain", "base");
  // States a texture but no property, so it gets no buffer of its own; "own" states both.
  plain.textures.push_back({"DetailMap", "unit-moss"});

  // These three are registered below and so are made with a plain new rather than owned().
  auto* b = new viz3::MaterialPreset;
  auto* o = new viz3::MaterialPreset;
  auto* pl = new viz3::MaterialPreset;
  ASSERT_TRUE(preset_load(b, base));
  ASSERT_TRUE(preset_load(o, own));
  ASSERT_TRUE(preset_load(pl, plain));
  ASSERT_TRUE(viz3::Material::register_preset(b));
  ASSERT_TRUE(viz3::Material::register_preset(o));
  ASSERT_TRUE(viz3::Material::register_preset(pl));
  // The derived presets are resolved before their base on purpose: the links must come out the
  // same in either order, each derived preset being counted once.
  o->resolve();
  pl->resolve();
  b->resolve();
  EXPECT_EQ(o->base(), b);
  EXPECT_EQ(b->derived_count(), 2u);

  // Both slots bound: the base's texture on one sampler, the preset's on the other.
  rhi::TextureSetDesc td;
  ASSERT_TRUE(o->get_texture_desc(FixedName("default"), &td));
  ASSERT_EQ(td.count, 2u);
  // The slots follow the order of the samplers in the program: BaseMap is 0 and is filled from the
  // base, DetailMap is 1 and is the preset's own.
  EXPECT_EQ(td.texture[0], stone->get_handle());
  EXPECT_EQ(td.texture[1], moss->get_handle());
  rhi::TextureSetDesc untouched;
  // A marker value: asking for an unknown pass must return false and leave the caller's
  // description as it was.
  untouched.count = 77;
  EXPECT_FALSE(o->get_texture_desc(FixedName("nosuch"), &untouched));
  EXPECT_EQ(untouched.count, 77u);

  // Own value wins; a preset without its own buffer draws with the base's.
  const auto* oc = preset_prop(*o, 0, "DiffuseColor");
  ASSERT_NE(oc, nullptr);
  EXPECT_EQ(preset_buffer_value(*o, *oc, oc->buffer), (std::vector<float>{1, 0, 0, 1}));
  rhi::RenderPacket pk;
  ASSERT_TRUE(pl->fill_packet(FixedName("default"), &pk));
  const auto* bc = preset_prop(*b, 0, "DiffuseColor");
  // The packet of "plain" carries the very buffer of the base, not a copy, so a later change of
  // the base shows without refilling the packet.
  EXPECT_EQ(pk.fragment_const_buffers[bc->buffer_index], bc->buffer);
  // Each filled packet goes back to the preset that filled it.
  pl->release_packet(0, &pk);

  // A base change reaches presets that do not set the property themselves.
  const float blue[4] = {0, 0, 1, 1};
  EXPECT_TRUE(b->set_prop(FixedName("DiffuseColor"), blue));
  EXPECT_EQ(preset_buffer_value(*b, *bc, bc->buffer), (std::vector<float>{0, 0, 1, 1}));
  // "own" states DiffuseColor itself, so its red stays although the base has just turned blue.
  EXPECT_EQ(preset_buffer_value(*o, *oc, oc->buffer), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_FALSE(b->set_prop(FixedName("NoSuchProperty"), blue));

  // A cleared derived preset leaves its base's list and hears no more of it.
  o->clear();
  EXPECT_EQ(b->derived_count(), 1u);
  EXPECT_EQ(o->base(), nullptr);
  // The base goes through its derived presets on a change; this call would reach the cleared one
  // if it were still in the list.
  EXPECT_TRUE(b->set_prop(FixedName("DiffuseColor"), blue));
  // A cleared base unlinks the presets derived from it.
  b->clear();
  // "plain" was still linked when its base was cleared; it must end with no base rather than a
  // pointer to an emptied one.
  EXPECT_EQ(pl->base(), nullptr);
}

// set_prop() passes a single value down the chain, while write_defaults() on the root writes all
// the values again. After each change both ways must give the same bytes in each preset's buffer.
TEST_F(MaterialPresets, AChangeReachesTheChainAsAWholeRewriteWould)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.three", "shaders/fp-three.sl", false, false)),
            nullptr);
  auto record = [](const char* uid, const char* base) {
    pack::MaterialPresetRecord r = preset_record(uid, "unit.p.three", base);
    r.signature.clear();
    r.pin_uids.clear();
    return r;
  };
  // base <- a <- c, base <- b; b and c state some of the base's values again.
  pack::MaterialPresetRecord base = record("three.base", "");
  base.properties.push_back({"DiffuseColor", "", false, {0.1f, 0.2f, 0.3f, 1}});
  base.properties.push_back({"Gloss", "", false, {2, 2, 2, 2}});
  pack::MaterialPresetRecord a = record("three.a", "three.base");
  a.properties.push_back({"Tint", "", false, {3, 4}});
  pack::MaterialPresetRecord b = record("three.b", "three.base");
  b.properties.push_back({"DiffuseColor", "", false, {5, 5, 5, 5}});
  pack::MaterialPresetRecord c = record("three.c", "three.a");
  c.properties.push_back({"Gloss", "", false, {7, 7, 7, 7}});
  std::vector<viz3::MaterialPreset*> all;
  // All four are loaded and registered before the first resolve(), so that each base named by uid
  // can be found.
  for (const auto* r : {&base, &a, &b, &c}) {
    auto* p = new viz3::MaterialPreset;
    ASSERT_TRUE(preset_load(p, *r));
    ASSERT_TRUE(viz3::Material::register_preset(p));
    all.push_back(p);
  }
  for (auto* p : all) p->resolve();
  ASSERT_EQ(all[0]->derived_count(), 2u);

  // Copies the pass 0 buffers of the presets in "all", byte for byte. "all" is captured by
  // reference, so the preset added near the end of the test is part of later snapshots.
  auto contents = [&] {
    std::vector<std::vector<uint8_t>> out;
    for (auto* p : all)
      for (const auto& bind : p->pass(0)->bindings) {
        const rhi::ConstBuffer* cb = rhi::find_const_buffer(bind.buf);
        // The size is counted in registers of 16 bytes each.
        out.emplace_back(cb->_value, cb->_value + cb->reg_count * 16);
      }
    return out;
  };
  struct Change {
    int preset;
    const char* prop;
    float value[4];
  };
  // Applied one after another, without a reset between them. The list changes the root, a preset
  // in the middle and a leaf, then the root's Gloss again after the leaf got its own new one. Tint
  // is a float2, so the last two of its four values are just filler.
  const Change changes[] = {
      {0, "DiffuseColor", {9, 8, 7, 6}}, {0, "Gloss", {-1, -2, -3, -4}}, {1, "Tint", {0.25f, 0.75f}},
      {3, "Gloss", {11, 12, 13, 14}},    {0, "Gloss", {1, 1, 1, 1}},
  };
  for (const Change& ch : changes) {
    ASSERT_TRUE(all[size_t(ch.preset)]->set_prop(FixedName(ch.prop), ch.value)) << ch.prop;
    const auto after = contents();
    // The rewrite starts at the root. If a change had missed a preset, or overwritten a value that
    // a preset states itself, the rewrite would put it right and the two snapshots would differ.
    all[0]->write_defaults(0, true);
    EXPECT_EQ(contents(), after) << ch.preset << " " << ch.prop;
  }
  // Spot checks: c keeps its own Gloss and takes the base's colour; b keeps its own colour.
  const auto* cg = preset_prop(*all[3], 0, "Gloss");
  const auto* bd = preset_prop(*all[0], 0, "DiffuseColor");
  ASSERT_NE(cg, nullptr);
  // The fourth change gave c 11 to 14; the fifth set the base's Gloss to 1 and had to stop at c.
  EXPECT_EQ(preset_register_values(cg->buffer, uint32_t(cg->reg), 4), (std::vector<float>{11, 12, 13, 14}));
  // c does not state DiffuseColor, so the register comes from the base's property. That works
  // because presets of one material share the buffer's layout; the value 9, 8, 7, 6 came down
  // through a.
  EXPECT_EQ(preset_register_values(cg->buffer, uint32_t(bd->reg), 4), (std::vector<float>{9, 8, 7, 6}));
  const auto* bb = preset_prop(*all[2], 0, "DiffuseColor");
  // The reverse of c: b keeps its own colour of 5 and takes the base's last Gloss, 1.
  EXPECT_EQ(preset_register_values(bb->buffer, uint32_t(bb->reg), 4), (std::vector<float>{5, 5, 5, 5}));
  EXPECT_EQ(preset_register_values(bb->buffer, uint32_t(cg->reg), 4), (std::vector<float>{1, 1, 1, 1}));

  // A preset derived after the base's changes were first made hears the next one.
  pack::MaterialPresetRecord late = record("three.late", "three.base");
  late.properties.push_back({"Tint", "", false, {1, 1}});
  auto* d = new viz3::MaterialPreset;
  ASSERT_TRUE(preset_load(d, late));
  ASSERT_TRUE(viz3::Material::register_preset(d));
  d->resolve();
  // Added to the list so that contents() covers it in the comparison below.
  all.push_back(d);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  ASSERT_TRUE(all[0]->set_prop(FixedName("DiffuseColor"), grey));
  const auto* dt = preset_prop(*d, 0, "Tint");
  // The late preset states Tint alone; its buffer holds the base's new grey at the colour's
  // register, so it was linked in time by its own resolve().
  EXPECT_EQ(preset_register_values(dt->buffer, uint32_t(bd->reg), 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  const auto after = contents();
  all[0]->write_defaults(0, true);
  EXPECT_EQ(contents(), after);
}

// An indirect property gets its value from a named source and not from the preset, so set_prop()
// must turn it down. Its neighbours in the same buffer still change as usual.
TEST_F(MaterialPresets, IndirectPropertiesKeepTheirValueAndRefuseRunTimeChanges)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.ind", "shaders/fp-mesh.sl")), nullptr);
  pack::MaterialPresetRecord r = preset_record("ind", "unit.p.ind");
  r.properties.push_back({"DiffuseColor", "", false, {1, 1, 1, 1}});
  // The flag marks the property as indirect; -1 is the placeholder that must still be there after
  // the failed lookup and after the refused change.
  r.properties.push_back({"Shade", "", true, {-1.0f}});
  auto* p = new viz3::MaterialPreset;
  ASSERT_TRUE(preset_load(p, r));
  ASSERT_TRUE(viz3::Material::register_preset(p));
  support::CaptureLog log;
  p->resolve();
  // No "shading" indirection is registered in this binary.
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.MaterialPreset",
                           "unknown indirection \"shading\", property \"Shade\" not set"));
  EXPECT_FLOAT_EQ(preset_prop(*p, 0, "Shade")->value[0], -1.0f);
  // Emptied so that the next check sees the message of set_prop() alone.
  log.clear();
  const float one = 1.0f;
  EXPECT_FALSE(p->set_prop(FixedName("Shade"), &one));
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.MaterialPreset", "ignoring attempt to update indirect-property \"Shade\""));
  EXPECT_FLOAT_EQ(preset_prop(*p, 0, "Shade")->value[0], -1.0f);

  // A derived preset owning the buffer for another property still takes its base's new value there.
  pack::MaterialPresetRecord dr = preset_record("ind.derived", "unit.p.ind", "ind");
  dr.properties.push_back({"Shade", "", true, {-1.0f}});
  auto* d = new viz3::MaterialPreset;
  ASSERT_TRUE(preset_load(d, dr));
  ASSERT_TRUE(viz3::Material::register_preset(d));
  d->resolve();
  const auto* dc = preset_prop(*p, 0, "DiffuseColor");
  const auto* ds = preset_prop(*d, 0, "Shade");
  // Stating Shade gives the derived preset a buffer of its own, and that buffer also has a place
  // for DiffuseColor. The base's new colour must therefore be written into the second buffer too,
  // where it is looked for at the base property's register.
  ASSERT_NE(ds->buffer, dc->buffer);
  const float green[4] = {0, 1, 0, 1};
  EXPECT_TRUE(p->set_prop(FixedName("DiffuseColor"), green));
  EXPECT_EQ(preset_register_values(ds->buffer, uint32_t(dc->reg), 4), (std::vector<float>{0, 1, 0, 1}));
}

// Follows values, options and inheritance through to the pixels. The quads are drawn over blue, so
// blue at a probe means nothing was drawn there.
TEST_F(MaterialPresets, QuadsDrawnThroughFilledPackets)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.draw", "shaders/fp-mesh_tex.sl")), nullptr);
  texture("unit-grey", 0xFF808080);
  auto rec = [](const char* uid, const char* base) {
    pack::MaterialPresetRecord r = preset_record(uid, "unit.p.draw", base);
    return r;
  };
  pack::MaterialPresetRecord base = rec("base", "");
  base.properties.push_back({"DiffuseColor", "", false, {1, 0, 0, 1}});
  base.textures.push_back({"DiffuseMap", "unit-grey", 0, 0, 0, 0, 0});
  // States nothing itself: colour and texture both come from the base.
  pack::MaterialPresetRecord derived = rec("derived", "base");
  pack::MaterialPresetRecord twosided = rec("twosided", "base");
  twosided.culling_disabled = true;
  pack::MaterialPresetRecord near_green = rec("near", "base");
  // Green is 2 so that the grey texture does not darken it: 2 times 128/255 is just over 1 and is
  // clamped to full green, easy to tell from the yellow of the others.
  near_green.properties.push_back({"DiffuseColor", "", false, {0, 2, 0, 1}});
  pack::MaterialPresetRecord no_depth = rec("nodepth", "base");
  no_depth.depth_test = false;
  viz3::MaterialPreset* presets[5];
  // In step with presets[]: the indices used below, 2 for two-sided, 3 for near and 4 for no depth
  // test, come from this order.
  const pack::MaterialPresetRecord* records[5] = {&base, &derived, &twosided, &near_green, &no_depth};
  for (int i = 0; i < 5; ++i) {
    presets[i] = new viz3::MaterialPreset;
    ASSERT_TRUE(preset_load(presets[i], *records[i]));
    ASSERT_TRUE(viz3::Material::register_preset(presets[i]));
  }
  viz3::Material::resolve_presets();
  viz3::MaterialPreset& b = *presets[0];
  viz3::MaterialPreset& d = *presets[1];

  // DiffuseColor times the texture: red x grey.
  rhi::RenderPacket p = packet(d, quad(-0.5f, 0.5f, 0.5f, -0.5f));
  gpu::test::Image img = draw({p});
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(128 / 255.0f, 0, 0)}, {px(-0.9f), py(0), argb(0, 0, 1)}}))
      << gpu::test::save_png(img, "preset-diffuse");

  // The base's change shows in the derived preset's next frame.
  const float yellow[4] = {1, 1, 0, 1};
  ASSERT_TRUE(b.set_prop(FixedName("DiffuseColor"), yellow));
  // The same packet is drawn again without being refilled. It refers to the base's buffer, which
  // set_prop() has updated in place.
  img = draw({p});
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(128 / 255.0f, 128 / 255.0f, 0)}}))
      << gpu::test::save_png(img, "preset-base-change");
  d.release_packet(0, &p);

  // A back face: culled normally, drawn with culling disabled.
  rhi::Handle back = quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, true);
  // Same buffer, two presets: the first keeps culling on and leaves the blue, the second has it
  // disabled and shows the quad.
  rhi::RenderPacket culled = packet(d, back);
  img = draw({culled});
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(0, 0, 1)}})) << gpu::test::save_png(img, "preset-culled");
  rhi::RenderPacket shown = packet(*presets[2], back);
  EXPECT_EQ(shown.cull_mode, 0u);
  img = draw({shown});
  // Yellow and not red, because this preset also takes its colour from the base, which was changed
  // above.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(128 / 255.0f, 128 / 255.0f, 0)}}))
      << gpu::test::save_png(img, "preset-back-face");
  d.release_packet(0, &culled);
  presets[2]->release_packet(0, &shown);

  // A far quad after a near one: hidden with the depth test, drawn over it without.
  rhi::RenderPacket near_p = packet(*presets[3], quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.2f));
  rhi::RenderPacket far_tested = packet(d, quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.8f));
  rhi::RenderPacket far_untested = packet(*presets[4], quad(-0.5f, 0.5f, 0.5f, -0.5f, 0.8f));
  img = draw({near_p, far_tested});
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(0, 1, 0)}})) << gpu::test::save_png(img, "preset-depth-on");
  img = draw({near_p, far_untested});
  // Without the test the far quad covers the near one, in the base's yellow times grey.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{px(0), py(0), argb(128 / 255.0f, 128 / 255.0f, 0)}}))
      << gpu::test::save_png(img, "preset-depth-off");
  presets[3]->release_packet(0, &near_p);
  d.release_packet(0, &far_tested);
  presets[4]->release_packet(0, &far_untested);
}

// The version a set was packed with must be exactly the one the loader reads, and a set may put
// off registering its contents until it is asked for.
TEST_F(MaterialPresets, SetsRefuseOtherVersionsAndRegisterOnRequest)
{
  pack::MaterialSet3 set;
  set.materials.push_back(pack::write_Material(preset_material_record("unit.s.ver", "shaders/fp-mesh.sl")));
  // One below and one above the needed 9: a newer set is refused just like an older one, and its
  // material must not reach the table.
  for (uint8_t v : {uint8_t(8), uint8_t(10)}) {
    support::CaptureLog log;
    load_package("set-v" + std::to_string(v), {{"s", pack::write_MaterialSet3(set)}}, v);
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.MaterialSet",
                             "need 9, got " + std::to_string(v) + "; package must be rebuilt"))
        << log.text();
    EXPECT_EQ(viz3::Material::find(calc_hash("unit.s.ver")), nullptr);
  }

  // Register-at-once 0: nothing until the package's sets are asked for.
  pack::MaterialSet3 later;
  // The package then loads well, but its material cannot be found until load_from_package() is
  // called with the package's name.
  later.register_at_once = false;
  later.materials.push_back(pack::write_Material(preset_material_record("unit.s.later", "shaders/fp-mesh.sl")));
  pack::MaterialPresetRecord r = preset_record("p", "unit.s.later");
  r.properties.push_back({"DiffuseColor", "", false, {0.25f, 0.5f, 0.75f, 1}});
  later.presets.push_back(pack::write_MaterialPreset(r));
  ASSERT_TRUE(load_package("set-later", {{"s", pack::write_MaterialSet3(later)}}));
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.s.later")), nullptr);
  // 0 is the result of a call that worked: the material is in the table right after it.
  EXPECT_EQ(viz3::Material::load_from_package("set-later"), 0);
  EXPECT_NE(viz3::Material::find(calc_hash("unit.s.later")), nullptr);
  support::CaptureLog quiet;
  viz3::MaterialPreset* p = viz3::Material::find_preset(FixedName("unit.s.later"), FixedName("p"));
  ASSERT_NE(p, nullptr);
  // Registering on request also resolves the presets, with no separate call by the test.
  EXPECT_TRUE(p->is_resolved());

  // Registered twice: every preset reported once as existing.
  support::CaptureLog log;
  // Asking again must not add the preset a second time; the one already there stays, with a single
  // message about it.
  viz3::Material::load_from_package("set-later");
  EXPECT_EQ(log.count("material/preset \"unit.s.later/p\" already exists, ignoring add"), 1u);
}

// A set's entries leave the tables with its package: its presets are destroyed (a billboard showing
// one lets go, a preset derived from one loses its base), its material is retired and taken back by
// the same record in a later load, and nothing resolves against what went.
TEST_F(MaterialPresets, AnUnloadedSetLeavesTheTablesAndAReloadTakesItsMaterialBack)
{
  pack::MaterialSet3 set;
  set.materials.push_back(pack::write_Material(preset_material_record("unit.s.cycle", "shaders/fp-mesh.sl")));
  pack::MaterialPresetRecord base = preset_record("base", "unit.s.cycle");
  base.properties.push_back({"DiffuseColor", "", false, {0.25f, 0.5f, 0.75f, 1}});
  set.presets.push_back(pack::write_MaterialPreset(base));
  // Kept so that the second load gets exactly the same bytes; that is what allows the retired
  // material to be taken back.
  const std::string bytes = pack::write_MaterialSet3(set);
  const FixedName mat("unit.s.cycle"), uid("base");
  // Counted from here, since earlier tests in the same run may have left retired materials of
  // their own.
  const uint32_t retired = viz3::Material::retired_count();

  ASSERT_TRUE(load_package("set-cycle", {{"s", bytes}}));
  viz3::Material* first = viz3::Material::find(calc_hash("unit.s.cycle"));
  ASSERT_NE(first, nullptr);
  viz3::MaterialPreset* p = viz3::Material::find_preset(mat, uid);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->is_resolved());
  // Owned elsewhere (a mesh's preset) and derived from the set's one.
  pack::MaterialPresetRecord derived = preset_record("derived", "unit.s.cycle", "base");
  // Belongs to the fixture and not to the set, so it lives on after the unload and can show that
  // its link to the base was cut.
  viz3::MaterialPreset* d = owned();
  ASSERT_TRUE(preset_load(d, derived));
  d->resolve();
  ASSERT_EQ(d->base(), p);
  // Shows the set's preset and so holds packets filled from it; the unload has to empty these
  // before the preset is destroyed.
  viz3::Billboard shown;
  ASSERT_TRUE(shown.set_preset(mat, uid));
  ASSERT_EQ(shown.preset_packets().count(), p->pass_count());

  ASSERT_TRUE(ResourceCache::instance().unload_package("set-cycle"));
  {
    support::CaptureLog quiet;
    EXPECT_EQ(viz3::Material::find_preset(mat, uid), nullptr);
  }
  // Retired means no longer found by name but still in memory, because variants in use, like that
  // of the derived preset, go on pointing to it.
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.s.cycle")), nullptr);
  EXPECT_EQ(viz3::Material::retired_count(), retired + 1);
  EXPECT_EQ(shown.preset(), nullptr);
  EXPECT_EQ(shown.preset_packets().count(), 0u);
  EXPECT_EQ(d->base(), nullptr);
  EXPECT_EQ(d->variant()->material(), first) << "the retired material still serves its variants";

  support::CaptureLog log;
  ASSERT_TRUE(load_package("set-cycle", {{"s", bytes}}));
  // The address is compared: a new material with equal contents would leave the older variants
  // with a different one.
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.s.cycle")), first) << "taken back, not made again";
  EXPECT_EQ(viz3::Material::retired_count(), retired);
  viz3::MaterialPreset* again = viz3::Material::find_preset(mat, uid);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->is_resolved());
  EXPECT_EQ(again->variant()->material(), first);
  // The programs' "Shade" names an indirection no test registers; any other error (a name read from
  // freed records) is a fault.
  EXPECT_EQ(log.count(LogLevel::Error), log.count("unknown indirection \"shading\", property \"Shade\" not set"))
      << log.text();
  EXPECT_EQ(log.count(LogLevel::Warning), 0u) << log.text();
}

// Loads sets straight from a stream, without the resource cache, so that byte order and damaged
// bytes can be chosen by the test.
TEST_F(MaterialPresets, SetsOfEitherByteOrderTheLaterMaterialWinsAndShortSetsAreRefused)
{
  pack::MaterialSet3 first, second;
  pack::MaterialRecord a = preset_material_record("unit.s.same", "shaders/fp-mesh.sl");
  // Same uid but no shadow pass: the number of passes, 2 or 1, tells which of the two materials is
  // in the table.
  pack::MaterialRecord b = preset_material_record("unit.s.same", "shaders/fp-mesh.sl", true, false);
  first.materials.push_back(pack::write_Material(a));
  second.materials.push_back(pack::write_Material(b));
  second.big_endian = true;
  const std::string le = pack::write_MaterialSet3(first), be = pack::write_MaterialSet3(second);
  ASSERT_NE(le.substr(0, 4), be.substr(0, 4));

  // A set's materials stay in the table while the set lives: the sets are kept to the end.
  std::vector<std::unique_ptr<viz3::MaterialSet>> sets;
  auto stream_in = [&sets](const std::string& payload, uint32_t order, const char* name) {
    // Builds the part in front of the payload by hand: 20 bytes, zero but for the version at byte
    // 12. The payload's own offsets therefore start at byte 20 of the record.
    std::string record(20, '\0');
    record[12] = char(pack::MaterialSet3Version);
    record += payload;
    // Kept in the list even if the load fails, so a set's lifetime does not depend on its result.
    sets.push_back(std::make_unique<viz3::MaterialSet>(name));
    InMemStream s(record.data(), uint32_t(record.size()));
    // Must be set before load(), which reads the payload's numbers in this order.
    s.set_byte_order(order);
    return sets.back()->load(s);
  };
  ASSERT_TRUE(stream_in(le, io::LittleEndian, "first"));
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.s.same"))->desc().pass.count(), 2u);
  ASSERT_TRUE(stream_in(be, io::BigEndian, "second"));
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.s.same"))->desc().pass.count(), 1u);

  // Damaged sets: refused with an error before anything is sized by their counts.
  std::string huge_count = le;
  // Three bytes of 0xFF turn a small number into one in the millions, far more than the payload
  // can hold. The damage is done to the little-endian payload, so the bad sets are read in that
  // order.
  huge_count[4] = char(0xFF), huge_count[5] = char(0xFF), huge_count[6] = char(0xFF);
  std::string huge_block = le;
  huge_block[8] = char(0xFF), huge_block[9] = char(0xFF), huge_block[10] = char(0xFF);
  // Besides the two false numbers, one payload lacks its last two bytes and one ends after six,
  // partway through its opening fields.
  for (const std::string& bad : {huge_count, huge_block, le.substr(0, le.size() - 2), le.substr(0, 6)}) {
    support::CaptureLog log;
    EXPECT_FALSE(stream_in(bad, io::LittleEndian, "bad"));
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.MaterialSet", "\"bad\"")) << log.text();
  }
}

// Compares the text of dump() with a fixed copy. The comparison is exact, including the space
// after a property's last number, so a change to the format has to be made here too.
TEST_F(MaterialPresets, DumpGolden)
{
  ASSERT_NE(support::register_material(preset_material_record("unit.p.dump", "shaders/fp-mesh_tex.sl")), nullptr);
  texture("unit-dump", 0xFFFFFFFF);
  pack::MaterialPresetRecord r = preset_record("dumped", "unit.p.dump", "");
  r.signature = {"PERVERTEX", "BLEND_NONE"};
  r.properties.push_back({"DiffuseColor", "", false, {1, 0.5f, 0.25f, 1}});
  // An indirect property prints a marker instead of the -1 stored for it.
  r.properties.push_back({"Shade", "", true, {-1}});
  r.params.push_back({"gain", "Shade", {1, 2, 3, 4}});
  r.textures.push_back({"DiffuseMap", "unit-dump"});
  r.depth_write = false;
  viz3::MaterialPreset* p = owned();
  ASSERT_TRUE(preset_load(p, r));
  {
    // Swallows the error about the unknown indirection; the capture ends with this block, so the
    // next one holds the dump alone.
    support::CaptureLog quiet;
    p->resolve();
  }
  support::CaptureLog log;
  // The argument is the indentation: the outermost lines expected below start with two spaces.
  p->dump(2);
  const std::string pass0 = "    [0] \"default\"\n"
                            "      signature = PERVERTEX-BLEND_NONE\n"
                            "      properies (2)\n"
                            "        [0] \"DiffuseColor\"  = 1.0000 0.5000 0.2500 1.0000 \n"
                            "        [1] \"Shade\"  = <indirect>\n"
                            "      params (1)\n"
                            "        [0] \"gain\"  = 1.00 2.00 3.00 4.00\n"
                            "      textures (1/1)\n"
                            "        [0] \"DiffuseMap\"  = \"unit-dump\"\n"
                            "      options\n"
                            "        depth-test enabled  : yes\n"
                            "        depth-write enabled : no\n"
                            "        culling disabled    : no\n";
  const std::string text = log.text();
  EXPECT_NE(text.find("  base : \"<none>\"\n  passes (2) :\n" + pass0), std::string::npos) << text;
  EXPECT_NE(text.find("    [1] \"shadow\"\n"), std::string::npos) << text;
  // The shadow pass lists the same single texture as the default pass but binds none, hence 1/0
  // where the default pass has 1/1.
  EXPECT_NE(text.find("      textures (1/0)\n"), std::string::npos) << text;
}
