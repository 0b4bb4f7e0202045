/*
 * Checks the material code from the enum tables and the text description through to packed
 * records, parameter indirections, presets and the texture hook. A packed record travels from a
 * pack::MaterialRecord through write_Material to register_block, and the tests read back the
 * description that comes out. Enums, indirections, materials and presets are reached through
 * static functions rather than an object owned by the test, so names and uids must not collide
 * between tests. Log text is part of what is checked, and a CaptureLog has to exist before the
 * call it watches.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_Enum.h"
#include "Core/dbg_MessageLog.h"
#include "tests/support/support_CaptureLog.h"
#include "tools/pack/pack_Material.h"
#include "visual3d/v3_Enums.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_PropIndirection.h"

namespace {

// Counts the slots whose key is non-zero, so gaps in the item table don't add to the number. A
// type that was never registered gives 0, the same as a registered one without items.
uint32_t mat_item_count(const char* type)
{
  const da::Enum* e = da::Enum::find(type);
  if (!e) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < da::Enum::ItemTable::slot_count(); ++i)
    if (e->items().slots()[i].key) ++n;
  return n;
}

// -1000 stands for a missing type as well as a missing item. It has to stay outside the values the
// cases expect, which run from 1 to 32, or a failed lookup could pass as a match.
int32_t mat_item(const char* type, const char* item)
{
  const da::Enum* e = da::Enum::find(type);
  const da::Enum::Item* it = e ? e->find_item(item) : nullptr;
  return it ? it->value : -1000;
}

// A valid record with two passes and two pins of two values, which the tests copy and then spoil
// or extend. The expected counts and texts further down are taken from it, so a change here has to
// be carried into them.
pack::MaterialRecord mesh_record(const char* uid)
{
  pack::MaterialRecord m;
  m.uid = uid;
  m.passes.push_back({"default", "fx/mesh.vs.sl", "fx/mesh.fs.sl", 0});
  m.passes.push_back({"shadow", "fx/mesh_shadow.vs.sl", "fx/mesh_shadow.fs.sl", 4});
  m.pins.push_back({"LIGHTING", "PERVERTEX", {{"PERVERTEX", "per vertex"}, {"PERPIXEL", "per pixel"}}});
  m.pins.push_back({"BUMP", "NOBUMP", {{"NOBUMP", "none"}, {"BUMP", "normal map"}}});
  return m;
}

// The byte string is destroyed on return while callers go on reading the returned material, so
// nothing they compare may depend on that buffer. A refused record gives null.
viz3::Material* register_record(const pack::MaterialRecord& r)
{
  std::string bytes = pack::write_Material(r);
  return viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()));
}

// Answers with a fixed number, multiplied by the "scale" parameter when the caller passes one. It
// writes out[0] alone, the component the expected results are worked out from.
class ScaleProvider : public viz3::PropIndirection::Provider {
public:
  explicit ScaleProvider(float answer) : _answer(answer) {}
  void evaluate(float out[4], const viz3::PropIndirection::Value* values, uint32_t count) override
  {
    ++calls;
    seen = count;
    out[0] = _answer;
    // Left unset because it is read only after find_param has returned true.
    float v[4];
    if (viz3::PropIndirection::find_param(values, count, FixedName("scale"), v)) out[0] *= v[0];
  }
  int calls = 0;
  uint32_t seen = 0;

private:
  float _answer;
};

} // namespace

TEST(MaterialEnums, RegisteredOnceFirstRegistrationWins)
{
  // Someone else's "VarType" came first: it stays as it was.
  da::Enum::register_enum("VarType");
  da::Enum::register_item("VarType", 7, "other");
  // The second call must not double the counts below: "Lighting" has to stay at 6 items. A type
  // that is already known keeps its own items, so "VarType" still holds just the one registered
  // above.
  viz3::register_enums();
  viz3::register_enums();
  EXPECT_EQ(mat_item_count("VarType"), 1u);
  EXPECT_EQ(mat_item("VarType", "other"), 7);

  // The value is the number stored with an item, not its position: "Lighting" has 6 items, yet its
  // "None" is 32.
  struct Case {
    const char* type;
    uint32_t count;
    const char* item;
    int32_t value;
  } cases[] = {
      {"VisualizationType", 6, "ShadowMap", 5}, {"Lighting", 6, "None", 32},   {"Lighting", 6, "PBS", 16},
      {"Blending", 3, "Additive", 4},           {"Bump", 3, "Dot3", 3},        {"Reflection", 4, "Planar", 8},
      {"Detail", 7, "SeparateUVMapMul", 20},    {"Detail", 7, "WorldPlanarBurn", 15},
      {"Overbright", 3, "x4", 4},               {"AlphaUsage", 4, "Luminosity", 2},
      {"ColorCorrection", 2, "Matrix4x3", 1},   {"TextureAnimation", 3, "Frame", 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(mat_item_count(k.type), k.count) << k.type;
    EXPECT_EQ(mat_item(k.type, k.item), k.value) << k.type << " " << k.item;
  }

  // The numbering has gaps: 14, 15 and 20 are items of "Detail", 17 is not. An unnamed value gives
  // the text "<unknown>" rather than a null pointer.
  da::EnumValue detail(calc_hash("Detail"));
  detail.set_value(17);
  EXPECT_STREQ(detail.name(), "<unknown>");
  detail.set_value(14);
  EXPECT_STREQ(detail.name(), "WorldPlanarBlend");
  EXPECT_STREQ(viz3::detail_name(17), "<unknown>");
  EXPECT_STREQ(viz3::detail_name(1), "<unknown>");
  EXPECT_STREQ(viz3::detail_name(0), "None");
}

TEST(MaterialDescription, LoadsFromTextAndResetsEverySlot)
{
  const std::string text = R"(
material {
  uid = "mesh"
  pass { uid = "default"  vprog_src = "shaders/mesh.vs.sl"  fprog_src = "shaders/mesh.fs.sl" }
  pass { uid = "shadow"   vprog_src = "shaders/shadow.vs.sl" options { wireframe = yes } }
  pin {
    uid = "LIGHTING"
    def_value = "NONE"
    value { define = "NONE" display_name = "unlit" }
    value { define = "PERVERTEX" display_name = "per vertex" }
  }
}
)";
  DataTree tree;
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "mesh.tc"));
  v3_Material m;
  ASSERT_TRUE(v3_Material::da_desc().load(tree.root_node()->find_child("material"), &m));
  EXPECT_STREQ(m.uid.c_str(), "mesh");
  ASSERT_EQ(m.pass.count(), 2u);
  EXPECT_STREQ(m.pass[1].uid.c_str(), "shadow");
  EXPECT_EQ(m.pass[1].options.wireframe, 1);
  // The first pass has no options block, so its flag comes from the defaults and must not pick up
  // the setting of the pass after it.
  EXPECT_EQ(m.pass[0].options.wireframe, 0);
  ASSERT_EQ(m.pin.count(), 1u);
  ASSERT_EQ(m.pin[0].value.count(), 2u);
  EXPECT_STREQ(m.pin[0].value[1].display_name.c_str(), "per vertex");

  // Slot 1 held "shadow" with wireframe 1, and the pin's second value held "PERVERTEX". If reset
  // and resize did not restore the defaults between them, those old contents would show up below.
  m.reset();
  EXPECT_EQ(m.pass.count(), 0u);
  EXPECT_EQ(m.pin.count(), 0u);
  m.pass.resize(2);
  EXPECT_STREQ(m.pass[1].uid.c_str(), "default"); // a reused slot starts from its defaults
  EXPECT_STREQ(m.pass[1].vprog_src.c_str(), "");
  EXPECT_EQ(m.pass[1].options.wireframe, 0);
  m.pin.resize(1);
  EXPECT_EQ(m.pin[0].value.count(), 0u);
  m.pin[0].value.resize(2);
  EXPECT_STREQ(m.pin[0].value[1].define.c_str(), "");
  // These capacities match the limits register_block enforces, 8 passes, 16 pins and 8 values per
  // pin, so the two have to change together.
  EXPECT_EQ(v3_MaterialPin::da_desc().member_capacity("value"), 8u);
  EXPECT_EQ(v3_Material::da_desc().member_capacity("pass"), 8u);
  EXPECT_EQ(v3_Material::da_desc().member_capacity("pin"), 16u);
}

TEST(PropIndirection, ParametersInOrderWithTheirDefaults)
{
  v3_MaterialPropertyIndirection d;
  viz3::PropIndirection::set_defaults(d);
  d.uid.assign("unit.shade");
  d.float1_param.resize(3);
  d.float1_param[0].name.assign("scale");
  d.float1_param[0].def_value = 0.5f;
  d.float1_param[1].name.assign("bias");
  d.float1_param[2].name.assign("gain");
  d.float1_param[2].def_value = -2.0f;
  d.color_param.resize(2);
  d.color_param[0].name.assign("tint");
  d.color_param[1].name.assign("glow");
  d.color_param[1].def_value = 0x80FF4000u;
  ScaleProvider first(3.7f), second(1.0f);
  ASSERT_TRUE(viz3::PropIndirection::add(d, &first));

  support::CaptureLog log;
  // The first provider keeps the uid. The refused one must not replace it, which the provider()
  // check below confirms.
  EXPECT_FALSE(viz3::PropIndirection::add(d, &second));
  EXPECT_EQ(log.count("indirection \"unit.shade\" already exists, ignoring adding\n"), 1u);

  viz3::PropIndirection* p = viz3::PropIndirection::find(FixedName("unit.shade"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->provider(), &first);
  EXPECT_EQ(viz3::PropIndirection::find(FixedName("unit.other")), nullptr);

  Array<viz3::PropIndirection::Param> params;
  ASSERT_EQ(p->get_params(params), 5u);
  // Colours come out ahead of floats although the floats were filled in first; within each group
  // the declared order is kept. Code that addresses parameters by index depends on this.
  const char* names[] = {"tint", "glow", "scale", "bias", "gain"};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_STREQ(params[i].name.c_str(), names[i]);
    EXPECT_EQ(params[i].is_color, i < 2 ? 1 : 0);
  }
  // "tint" was given no def_value, so it shows a colour's default of 1 in all four components.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(params[0].value[k], 1.0f);
  // 0x80FF4000 splits into 0x00, 0x40, 0xFF and 0x80, each divided by 255.
  const float glow[4] = {0.0f, 64.0f / 255.0f, 1.0f, 128.0f / 255.0f}; // bytes lowest first
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(params[1].value[k], glow[k]);
  const float scale[4] = {0.5f, 0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(params[2].value[k], scale[k]);
  EXPECT_EQ(params[4].value[0], -2.0f);

  viz3::PropIndirection::Value values[2];
  values[0].name.assign("other");
  values[1].name.assign("scale");
  values[1].value[0] = 2.0f;
  EXPECT_EQ(p->evaluate(values, 2), 7u); // 3.7 x 2 = 7.4
  EXPECT_EQ(first.seen, 2u);
  // With a count of 1 the provider sees "other" alone. The declared default of 0.5 is not filled
  // in for the missing "scale": 3.7 is cut to 3, where 3.7 x 0.5 = 1.85 would have given 1.
  EXPECT_EQ(p->evaluate(values, 1), 3u);

  // The nines show that a failed lookup leaves the output alone. A null array comes with a count
  // of 3, so the pointer has to be tested and not just the count.
  float out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(viz3::PropIndirection::find_param(values, 0, FixedName("scale"), out));
  EXPECT_FALSE(viz3::PropIndirection::find_param(nullptr, 3, FixedName("scale"), out));
  EXPECT_EQ(out[0], 9.0f);
}

TEST(PropIndirection, ProviderFloatsBecomeUnsignedSafely)
{
  // Fractions are cut off and the result is held within 0 to 4294967295. The range has to be
  // checked before the cast, because converting NaN or an out-of-range float to an integer is
  // undefined in C++. 3000000000 is above the signed limit of 2147483647, so going through int32_t
  // would lose it.
  struct Case {
    float in;
    uint32_t out;
  } cases[] = {
      {3.7f, 3u},
      {3000000000.0f, 3000000000u},
      {-2.0f, 0u},
      {std::numeric_limits<float>::quiet_NaN(), 0u},
      {std::numeric_limits<float>::infinity(), 4294967295u},
      {-std::numeric_limits<float>::infinity(), 0u},
      {5e9f, 4294967295u},
      {0.999f, 0u},
  };
  for (const Case& k : cases) EXPECT_EQ(viz3::PropIndirection::to_u32(k.in), k.out) << k.in;

  v3_MaterialPropertyIndirection d;
  d.uid.assign("unit.big");
  // With no values passed the answer stays unscaled, and evaluate has to keep the upper half of
  // the unsigned range just as to_u32 does.
  ScaleProvider big(3000000000.0f);
  ASSERT_TRUE(viz3::PropIndirection::add(d, &big));
  EXPECT_EQ(viz3::PropIndirection::find(FixedName("unit.big"))->evaluate(nullptr, 0), 3000000000u);
}

TEST(MaterialTable, RecordsFromTheWriter)
{
  pack::MaterialRecord r = mesh_record("unit.mesh");
  r.passes[0].options = 3; // bits 0 and 1 mean nothing
  r.passes[1].vprog_index = 999; // past the name table: an empty source
  viz3::Material* m = register_record(r);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.mesh")), m);
  const v3_Material& d = m->desc();
  ASSERT_EQ(d.pass.count(), 2u);
  // 3 is binary 011 and 4 is 100: bit 2 decides wireframe.
  EXPECT_EQ(d.pass[0].options.wireframe, 0);
  EXPECT_EQ(d.pass[1].options.wireframe, 1);
  EXPECT_STREQ(d.pass[0].vprog_src.c_str(), "fx/mesh.vs.sl");
  // A bad index empties the one source it belongs to; the fragment source of the same pass still
  // resolves.
  EXPECT_STREQ(d.pass[1].vprog_src.c_str(), "");
  EXPECT_STREQ(d.pass[1].fprog_src.c_str(), "fx/mesh_shadow.fs.sl");
  ASSERT_EQ(d.pin.count(), 2u);
  EXPECT_STREQ(d.pin[1].def_value.c_str(), "NOBUMP");
  EXPECT_STREQ(d.pin[0].value[1].display_name.c_str(), "per pixel");

  v3_Material copy;
  EXPECT_TRUE(viz3::Material::copy_by_uid(calc_hash("unit.mesh"), &copy));
  EXPECT_STREQ(copy.uid.c_str(), "unit.mesh");
  EXPECT_EQ(copy.pin.count(), 2u);
  EXPECT_FALSE(viz3::Material::copy_by_uid(calc_hash("unit.none"), &copy));
  EXPECT_STREQ(viz3::Material::get_uid(m).c_str(), "unit.mesh");
  EXPECT_EQ(viz3::Material::get_uid(m).hash(), calc_hash("unit.mesh"));

  // A uid longer than 27 characters is cut in the text but found by the hash of all of it.
  viz3::Material* longer = register_record(mesh_record("unit.a.material.with.a.long.uid"));
  ASSERT_NE(longer, nullptr);
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.a.material.with.a.long.uid")), longer);
  // The uid has 31 characters, so the text loses its last four, ".uid". Looking a material up by
  // the hash of this shortened text would miss it.
  EXPECT_STREQ(longer->desc().uid.c_str(), "unit.a.material.with.a.long");

  // signature_text receives hashes, which can't be turned back into words, so it has to find them
  // among the material's own defines. A hash that matches nothing is dropped together with its
  // dash: WHATEVER and BUMP give "BUMP", not "-BUMP".
  struct Sig {
    std::vector<const char*> defines;
    const char* text;
  } sigs[] = {
      {{"PERPIXEL", "NOBUMP"}, "PERPIXEL-NOBUMP"},
      {{"PERVERTEX", "BUMP"}, "PERVERTEX-BUMP"},
      {{"WHATEVER", "BUMP"}, "BUMP"},
      {{"PERPIXEL"}, "PERPIXEL"},
  };
  for (const Sig& s : sigs) {
    std::vector<uint32_t> hashes;
    for (const char* def : s.defines) hashes.push_back(calc_hash(def));
    da::String256 out;
    viz3::Material::signature_text(m, hashes.data(), uint32_t(hashes.size()), &out);
    EXPECT_STREQ(out.c_str(), s.text);
  }
}

TEST(MaterialTable, CountsPastTheLimitsAreRefused)
{
  // Each case goes one past a limit. The spoil member can be a plain function pointer because the
  // lambdas capture nothing.
  struct Case {
    const char* what;
    void (*spoil)(pack::MaterialRecord&);
    const char* message;
  } cases[] = {
      {"9 passes", [](pack::MaterialRecord& r) { r.passes.resize(9); }, "has 9 passes (at most 8)"},
      {"17 pins", [](pack::MaterialRecord& r) { r.pins.resize(17); }, "has 17 pins (at most 16)"},
      {"9 values", [](pack::MaterialRecord& r) { r.pins[1].values.resize(9); }, "has 9 values (at most 8)"},
  };
  uint32_t before = viz3::Material::material_count();
  for (const Case& k : cases) {
    pack::MaterialRecord r = mesh_record("unit.too.many");
    k.spoil(r);
    support::CaptureLog log;
    EXPECT_EQ(register_record(r), nullptr) << k.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.Material", k.message)) << k.what;
  }
  // The total is compared as well as the lookup, so an entry left behind under another key would
  // also be noticed.
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.too.many")), nullptr);
  EXPECT_EQ(viz3::Material::material_count(), before);

  // Exactly at the limits is fine; a cut record reads zeros where the words are missing.
  pack::MaterialRecord full = mesh_record("unit.full");
  full.passes.resize(8);
  full.pins.resize(16);
  full.pins[3].values.resize(8);
  ASSERT_NE(register_record(full), nullptr);
  std::string cut = pack::write_Material(mesh_record("unit.cut"));
  // Takes five 32-bit words off the end. The pin count lies before the cut and still reads 2,
  // while the words of the last value are gone.
  cut.resize(cut.size() - 20);
  support::CaptureLog log;
  viz3::Material* c = viz3::Material::register_block(cut.data(), uint32_t(cut.size()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->desc().pin.count(), 2u);
  // The missing words read 0, and index 0 is the record's first text, its uid.
  EXPECT_STREQ(c->desc().pin[1].value[1].define.c_str(), "unit.cut");
  EXPECT_TRUE(log.contains("beyond end"));
  EXPECT_EQ(viz3::Material::register_block(cut.data(), 6), nullptr); // not even a name table
}

TEST(MaterialTable, ALaterUidReplacesButKeepsTheEarlierAlive)
{
  viz3::Material* first = register_record(mesh_record("unit.twice"));
  pack::MaterialRecord again = mesh_record("unit.twice");
  // One pass against two tells the objects apart, so the counts below show that neither was
  // overwritten by the other.
  again.passes.resize(1);
  support::CaptureLog log;
  viz3::Material* second = register_record(again);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.twice")), second);
  EXPECT_EQ(first->desc().pass.count(), 2u); // still a live object (checked under the sanitizers)
  EXPECT_EQ(second->desc().pass.count(), 1u);
}

TEST(MaterialTable, PresetTableAndTheTextureHook)
{
  // Its address is compared but never dereferenced. It is static because a member function of a
  // local class can't use the enclosing function's automatic variables.
  static int dummy_texture;
  // Empty presets: the table owns what it holds and frees it at exit.
  auto* a = new viz3::MaterialPreset;
  auto* b = new viz3::MaterialPreset;
  FixedName mat("unit.mesh"), red("red"), blue("blue");
  support::CaptureLog log;
  // Ownership moves on success: the table has `a` once add_preset returns true, while the refused
  // `b` stays with the caller, who deletes it.
  EXPECT_TRUE(viz3::Material::add_preset(mat, red, a));
  EXPECT_FALSE(viz3::Material::add_preset(mat, red, b));
  delete b;
  EXPECT_EQ(log.count("material/preset \"unit.mesh/red\" already exists, ignoring add"), 1u);
  EXPECT_EQ(viz3::Material::find_preset(mat, red), a);
  log.clear();
  EXPECT_EQ(viz3::Material::find_preset(mat, blue), nullptr);
  // The key is an ordered pair, material then preset, so swapped names miss.
  EXPECT_EQ(viz3::Material::find_preset(red, mat), nullptr);
  EXPECT_EQ(log.count("not found"), 2u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "v3.Material", "preset \"unit.mesh/blue\" not found"));

  log.clear();
  EXPECT_EQ(viz3::Material::acquire_texture("stone"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "v3.Material", "can't acquire texture \"stone\""));
  // While a message log is set, the error goes there instead of the general log. It is unset
  // straight after the call because `messages` is a local.
  MessageLog messages;
  viz3::Material::set_message_log(&messages);
  log.clear();
  EXPECT_EQ(viz3::Material::acquire_texture("moss"), nullptr);
  viz3::Material::set_message_log(nullptr);
  EXPECT_FALSE(log.contains("moss"));
  EXPECT_TRUE(messages.has_errors());

  struct Acquirer : viz3::TextureAcquirer {
    rhi::Texture* acquire(const char* name) override
    {
      last = name;
      return reinterpret_cast<rhi::Texture*>(&dummy_texture);
    }
    std::string last;
  } acquirer;
  // The hook holds the address of a local, so it is cleared before `acquirer` goes out of scope;
  // left set, a later acquire_texture would call into a dead object.
  viz3::Material::set_texture_acquirer(&acquirer);
  EXPECT_EQ(viz3::Material::acquire_texture("bark"), reinterpret_cast<rhi::Texture*>(&dummy_texture));
  viz3::Material::set_texture_acquirer(nullptr);
  EXPECT_EQ(acquirer.last, "bark");
}
