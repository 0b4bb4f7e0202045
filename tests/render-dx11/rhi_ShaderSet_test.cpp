/*
 * Round-trips shader-set records: descriptions built by hand go through the pack writer, gain the
 * package header and are read back by rhi::ShaderSet, so writer and reader are checked against
 * each other. Two sample programs, one vertex and one fragment, supply the data, and their field
 * values recur in the assertions and in the dump text, so a change to a sample has to be carried
 * into both. The later tests work on the resource cache and the shader cache, which are reached as
 * shared state; there, distinct names keep one result apart from another.
 */
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_ResourceClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/core_HandleTable.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_ShaderSet.h"

namespace {

// The prefix counts toward code_size: "vertex code of vp-test" has 22 characters, so the dump
// shows 26.
std::string code_of(const std::string& text) { return "DX11" + text; }

pack::ShaderSetProgram vertex_program(const std::string& name)
{
  pack::ShaderSetProgram p;
  p.kind = 1;
  p.name = name;
  p.code = code_of("vertex code of " + name);
  // The first field is a size in bytes, which the reader turns into 16-byte registers: 64 reads
  // back as reg_count 4. The last field is the scope.
  p.buffers = {{64, 0, 2}};
  pack::ShaderSetProp offset;
  offset.name = "offset";
  offset.type = 1;
  offset.scope = 2;
  offset.reg = 0;
  // Starting at component 2, a float2 (type 1) covers z and w, which the dump prints as 0.zw.
  offset.comp = 2;
  offset.value[0] = 0.5f;
  pack::ShaderSetProp bones;
  bones.name = "bones";
  // Type 4 is a 4x4 matrix of 64 bytes, so a count of 2 gives the byte_size of 128 that the test
  // expects.
  bones.type = 4;
  bones.count = 2;
  bones.scope = 0;
  bones.buffer_name = "Skin";
  bones.reg = 1;
  // For a matrix array this counts float4 rows instead of naming a first component: 2 matrices of
  // 4 rows give the "8 x float4" of the dump.
  bones.comp = 8;
  bones.big_array = 1;
  p.props = {offset, bones};
  p.streams = {{0, 2, 1, 0}};
  // An element gives semantic, semantic index, format and component count. Three floats followed
  // by two put the second element at offset 12 and make the stride 12 + 8 = 20.
  p.elems = {{1, 0, 1, 3}, {4, 0, 1, 2}};
  return p;
}

pack::ShaderSetProgram fragment_program(const std::string& name)
{
  pack::ShaderSetProgram p;
  p.kind = 2;
  p.name = name;
  p.code = code_of("fragment code of " + name);
  // These sizes read back as one and two registers. Having two buffers makes index 2 the first one
  // out of range, which a damaged-record case depends on.
  p.buffers = {{16, 0, 1}, {32, 1, 0}};
  pack::ShaderSetProp tint;
  tint.name = "tint";
  tint.type = 2;
  tint.scope = 1;
  tint.buffer = 1;
  tint.reg = 1;
  // A float3 that starts at y ends exactly at w, hence 1.yzw in the dump.
  tint.comp = 1;
  tint.indirection = "world.tint";
  tint.ui_hidden = 1;
  tint.ui_slider_min = -1;
  tint.ui_slider_max = 2;
  pack::ShaderSetProp alpha;
  alpha.name = "alpha";
  alpha.type = 0;
  alpha.comp = 3;
  p.props = {tint, alpha};
  p.samplers = {{"albedo", 0}, {"normal", 1}};
  // Factors 2 and 3 print as SrcAlpha and InvSrcAlpha. The second target stays at its defaults,
  // which read back as opaque with write mask 15.
  pack::ShaderSetTarget blended;
  blended.enable = 1;
  blended.src = 2;
  blended.dst = 3;
  blended.op = 1;
  p.targets = {blended, pack::ShaderSetTarget{}};
  return p;
}

// The record as a package carries it: the 20-byte header, then the payload.
std::string record(const std::string& payload, uint8_t version = pack::ShaderSetVersion)
{
  // The version is stamped into the header apart from the payload, so a test can pair a
  // well-formed payload with a version the reader refuses.
  return support::record_bytes("ShaderSet", version, payload);
}

bool load(rhi::ShaderSet& set, const std::string& bytes)
{
  // The stream is given the string's pointer and length, so the bytes must stay alive during the
  // read. A temporary passed by a test does, as it lives to the end of the full expression.
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  return set.load(s);
}

std::string dumped(rhi::ShaderSet& set)
{
  // The dump is written to the log, so the capture has to exist before the call.
  support::CaptureLog log;
  set.dump(0);
  return log.text();
}

} // namespace

TEST(ShaderSet, ReadsProgramsWithTheirTables)
{
  pack::ShaderSetDesc d;
  d.programs = {vertex_program("vp-test"), fragment_program("fp-test")};
  rhi::ShaderSet set("test-set");
  ASSERT_TRUE(load(set, record(pack::write_ShaderSet(d))));
  ASSERT_EQ(set.program_count(), 2u);
  EXPECT_NE(HandleTable::global().get(set.handle()), nullptr);
  const rhi::ShaderProgram* vp = set.find_program(1, "vp-test");
  const rhi::ShaderProgram* fp = set.find_program(2, "fp-test");
  ASSERT_TRUE(vp && fp);
  // Kind and name must both match, and the name is compared with its case.
  EXPECT_EQ(set.find_program(2, "vp-test"), nullptr);
  EXPECT_EQ(set.find_program(1, "VP-test"), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vp->code), vp->code_size), code_of("vertex code of vp-test"));
  EXPECT_EQ(vp->buffers[0].reg_count, 4u);
  EXPECT_EQ(vp->buffers[0].scope, 2u);
  EXPECT_EQ(vp->props[1].byte_size(), 128u);
  EXPECT_EQ(vp->props[1].flags, 1);
  EXPECT_STREQ(vp->props[1].buffer_name.c_str(), "Skin");
  EXPECT_EQ(vp->props[0].value[0], 0.5f);
  EXPECT_EQ(vp->layout.stream_stride(0), 20u);
  const rhi::ShaderProp& tint = fp->props[0];
  EXPECT_EQ(tint.ui_flags, 1);
  EXPECT_EQ(tint.ui_slider_max, 2.0f);
  EXPECT_STREQ(tint.indirection.c_str(), "world.tint");
  EXPECT_EQ(fp->samplers[1].reg, 1u);
  EXPECT_STREQ(fp->samplers[1].name.c_str(), "normal");
  ASSERT_EQ(fp->target_count, 2u);
  EXPECT_TRUE(fp->targets[0].enabled());
  EXPECT_EQ(fp->targets[0].op(), 1u);
  EXPECT_EQ(fp->targets[0].src(), 2u);
  EXPECT_EQ(fp->targets[0].dst(), 3u);
  EXPECT_EQ(fp->targets[1].write_mask(), 15u);

  // The text is compared exactly, so column widths and the blank that ends some property lines
  // count too. The brackets hold scope and buffer name, the latter empty where the sample set
  // none.
  EXPECT_EQ(dumped(set),
            "  test-set\n"
            "    shaders (2) :\n"
            "      [00] \"vp-test\"  code-size = 26\n"
            "        properties (2) :\n"
            "          offset                  buf#0  -  0.zw  (unique, ) \n"
            "          bones                   buf#0  -  1, 8 x float4  (global, Skin) \n"
            "        buffers (1) :\n"
            "          buf#0  reg.count = 4\n"
            "        vertex-layout:\n"
            "          stream[0] (vertex)  stride= 20\n"
            "            [0] +00  position0  float x3\n"
            "            [1] +12  texcoord0  float x2\n"
            "      [01] \"fp-test\"  code-size = 28\n"
            "        properties (2) :\n"
            "          tint                    buf#1  -  1.yzw  (shared, ) <indirect>\n"
            "          alpha                   buf#0  -  0.w  (global, ) \n"
            "        buffers (2) :\n"
            "          buf#0  reg.count = 1\n"
            "          buf#1  reg.count = 2\n"
            "        samplers (2) :\n"
            "          [0] \"albedo\"\n"
            "          [1] \"normal\"\n"
            "        blending :\n"
            "          [0] dst x InvSrcAlpha  -  src x SrcAlpha\n"
            "          [1] none (opaque)\n");

  // Read again with one program: the surplus goes.
  pack::ShaderSetDesc one;
  one.programs = {fragment_program("fp-only")};
  ASSERT_TRUE(load(set, record(pack::write_ShaderSet(one))));
  EXPECT_EQ(set.program_count(), 1u);
  EXPECT_NE(set.find_program(2, "fp-only"), nullptr);
}

TEST(ShaderSet, LongPropertyNamesKeepTheirWholeHash)
{
  pack::ShaderSetDesc d;
  d.programs = {vertex_program("vp-long")};
  const std::string name30 = "a_property_name_of_thirty_chr";
  // With the added "s" the name has 30 characters.
  d.programs[0].props[0].name = name30 + "s";
  rhi::ShaderSet set("long");
  ASSERT_TRUE(load(set, record(pack::write_ShaderSet(d))));
  const FixedName& n = set.program(0).props[0].name;
  // Only 27 characters of text are kept, while the hash covers all 30. Names that differ only
  // beyond the cut therefore show the same text but still differ by hash.
  EXPECT_EQ(std::string(n.c_str()), (name30 + "s").substr(0, 27));
  EXPECT_EQ(n.hash(), calc_hash((name30 + "s").c_str()));
}

TEST(ShaderSet, PublishesIntoTheCacheWhenAsked)
{
  for (uint32_t update : {0u, 1u}) {
    pack::ShaderSetDesc d;
    d.update_cache = update;
    // Each pass uses its own program names, so a cache entry found below can't come from the other
    // pass.
    const std::string suffix = std::to_string(update);
    d.programs = {vertex_program("vp-pub" + suffix), fragment_program("fp-pub" + suffix),
                  fragment_program("fp-pub-b" + suffix)};
    rhi::ShaderSet set("publish");
    support::CaptureLog log(5);
    ASSERT_TRUE(load(set, record(pack::write_ShaderSet(d))));
    // With the flag at 0 neither the summary nor a line per program may appear; with 1 there is
    // one summary and one line for each of the three programs.
    EXPECT_EQ(log.contains(LogLevel::Note, "rhi", "updated 3 shader-binaries\n"), update != 0);
    EXPECT_EQ(log.count("updated bin-shader"), update ? 3u : 0u);
    uint32_t kind = 0, size = 0;
    EXPECT_EQ(rhi::ShaderCache::table_entry(("fp-pub" + suffix).c_str(), &kind, &size), update != 0);
    if (update) {
      EXPECT_EQ(kind, 2u);
      EXPECT_EQ(size, set.program(1).code_size);
    }
  }
}

TEST(ShaderSet, DamagedRecordsAreRefused)
{
  // Starts from a valid two-program set and applies one change before writing, so each case built
  // this way differs from a good record in a single respect.
  auto with = [](auto change) {
    pack::ShaderSetDesc d;
    d.programs = {vertex_program("vp-bad"), fragment_program("fp-bad")};
    change(d);
    return record(pack::write_ShaderSet(d));
  };
  const std::string good = with([](pack::ShaderSetDesc&) {});
  std::string huge_code = good;
  // Versions 12 and 14 lie on either side of the accepted 13, which shows that a newer record is
  // refused just like an older one. A message may be just the telling part of the logged line.
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"version 12", record(pack::write_ShaderSet(pack::ShaderSetDesc{}), 12),
       "version mismatch in \"bad\": need 13, got 12; package must be rebuilt\n"},
      {"version 14", record(pack::write_ShaderSet(pack::ShaderSetDesc{}), 14), "need 13, got 14"},
      {"five targets", with([](pack::ShaderSetDesc& d) { d.programs[1].targets.resize(5); }), "5 blend targets"},
      {"buffer index past the buffers", with([](pack::ShaderSetDesc& d) { d.programs[1].props[0].buffer = 2; }),
       "names buffer 2 of 2"},
      {"cut short", good.substr(0, good.size() - 40), "damaged program record"},
      {"program count beyond the bytes",
       [] {
         // An empty set ends with its four-byte program count. Setting the low byte turns 0 into
         // 255 with no program bytes behind it, so the reader has to hold the count against what
         // is left in the record.
         pack::ShaderSetDesc d;
         std::string p = pack::write_ShaderSet(d);
         p[p.size() - 4] = char(0xFF); // the program count
         return record(p);
       }(),
       "programs do not fit"},
  };
  for (const auto& c : cases) {
    rhi::ShaderSet set("bad");
    support::CaptureLog log;
    EXPECT_FALSE(load(set, c.bytes)) << c.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.ShaderSet", c.message)) << c.what << "\n" << log.text();
    // A refused set ends up empty even if an earlier program was intact: the buffer-index case
    // damages only the second of two.
    EXPECT_EQ(set.program_count(), 0u) << c.what;
  }
}

TEST(ShaderSet, FoundThroughTheResourceCache)
{
  ResourceCache& rc = ResourceCache::instance();
  rc.initialize();
  rhi::ShaderSet::register_class();
  pack::ShaderSetDesc first, second;
  first.programs = {vertex_program("vp-shared"), fragment_program("fp-first")};
  second.programs = {vertex_program("vp-shared"), fragment_program("fp-second")};
  // Both packages hold a "vp-shared"; different code makes the two programs distinct in content as
  // well.
  second.programs[0].code = code_of("the second one");
  for (const auto& [package, set, desc] :
       {std::tuple{"SetsA", "set-a", &first}, std::tuple{"SetsB", "set-b", &second}}) {
    pack::PackageWriter w;
    w.add("ShaderSet", set, pack::write_ShaderSet(*desc), pack::ShaderSetVersion);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(rc.load_package_once(s, package));
  }
  const rhi::ShaderProgram* p = rhi::find_shader("vp-shared");
  ASSERT_NE(p, nullptr);
  Array<Resource*> sets(&mem::tmp_mem());
  rc.enum_class(FixedName("ShaderSet"), &sets);
  ASSERT_EQ(sets.count(), 2u);
  // The expected winner is taken from the enumeration, not from the load order. Either set would
  // do for this check, as "vp-shared" is program 0 in both.
  const rhi::ShaderSet* enumerated_first = static_cast<const rhi::ShaderSet*>(sets[0]);
  EXPECT_EQ(p, &enumerated_first->program(0));
  EXPECT_NE(rhi::find_shader("fp-second"), nullptr);
  EXPECT_EQ(rhi::find_shader("VP-SHARED"), nullptr);
  EXPECT_EQ(rhi::find_shader("missing"), nullptr);
  // The id is a handle, so the set itself comes from the handle table; 0 would mean that no set
  // was found.
  const uint32_t id = rhi::find_shader_set("set-b");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(static_cast<rhi::ShaderSet*>(HandleTable::global().get(id))->find_program(2, "fp-second") != nullptr, true);

  // Publishing a package's programs; a package without shader sets publishes none.
  support::CaptureLog log(5);
  EXPECT_EQ(rhi::update_shader_binaries("SetsB"), 2u);
  EXPECT_TRUE(log.contains(LogLevel::Note, "rhi", "updated 2 shader-binaries\n"));
  Array<uint8_t> bytes(&mem::tmp_mem());
  ASSERT_TRUE(rhi::ShaderCache::find("fp-second", bytes));
  // The cached bytes include the "DX11" prefix, as the whole code blob is published.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), code_of("fragment code of fp-second"));
  pack::PackageWriter empty;
  std::vector<uint8_t> none = empty.bytes();
  InMemStream s(none.data(), uint32_t(none.size()));
  ASSERT_TRUE(rc.load_package_once(s, "NoSets"));
  log.clear();
  EXPECT_EQ(rhi::update_shader_binaries("NoSets"), 0u);
  EXPECT_TRUE(log.contains("updated 0 shader-binaries\n"));
  // Packages are unloaded before the cache shuts down, which leaves the shared instance empty for
  // whatever test runs next.
  rc.unload_all();
  rc.uninitialize();
}
