/*
 * Checks how seven named shading parameters become a 16-byte block and how blocks are kept in a
 * table. pack() turns values into bytes; evaluate() looks the block up or adds it and gives its
 * index as a float in out[0]; update() rewrites the block at a given index. The table is a single
 * shared instance, so the tests that use it clear it before relying on indices or counts, and
 * again at the end. The last test goes the whole way, from the record in an archive through the
 * registered indirection to the table.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "App/Game/qw_ShadingParams.h"
#include "App/qw_StartupConfig.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_FileSystem.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"
#include "tools/pack/pack_ArchiveWriter.h"

namespace {

using Value = viz3::PropIndirection::Value;

// Scalar parameters pass only x, which is the component the packing tests read back for them; y
// and z then stay 0.
Value shading_value(const char* name, float x, float y = 0.0f, float z = 0.0f)
{
  Value v;
  v.name = FixedName(name);
  v.value[0] = x, v.value[1] = y, v.value[2] = z;
  return v;
}

// A full set of the seven parameters. Callers rely on the order: one test drops the first entry to
// lose cool_color, another writes to entries 3 and 4 as the luminance limits. The warm colour
// covers a value above the range, one below it and one just outside it. Changing cool_red alone is
// enough to get a different block.
std::vector<Value> shading_values(float cool_red = 0.2f)
{
  return {shading_value("cool_color", cool_red, 0.4f, 0.6f), shading_value("warm_color", 1.2f, -0.5f, 1.0005f),
          shading_value("edge_color", 0.0f, 1.0f, 0.5f),     shading_value("tex_luminance_min", 0.1f),
          shading_value("tex_luminance_max", 0.9f),          shading_value("edge_lighting_k", 0.5f),
          shading_value("edge_opacity", 1.0f)};
}

} // namespace

// Colours go blue, green, red with the scalars in the fourth byte; out-of-range components are
// clamped, those within 0.001 of the range kept.
TEST(ShadingParams, BlocksPackColoursBackwardsWithTheScalarsInTheFourthByte)
{
  const std::vector<Value> v = shading_values();
  const qw::ShadingParamBlock b = qw::ShadingParams::pack(v.data(), uint32_t(v.size()));
  // Cool colour: 0.6, 0.4 and 0.2 times 255 give 153, 102 and 51, and the luminance minimum 0.1
  // gives 25.5, cut to 25. Of the last four bytes only the opacity is set.
  const uint8_t want[16] = {153, 102, 51, 25, 255, 0, 255, 229, 127, 255, 0, 127, 0, 0, 0, 255};
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(b.bytes[i], want[i]) << "byte " << i;

  support::CaptureLog log;
  // Leaves out the first entry, cool_color, and keeps the other six.
  const std::vector<Value> partial(v.begin() + 1, v.end());
  const qw::ShadingParamBlock p = qw::ShadingParams::pack(partial.data(), uint32_t(partial.size()));
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw.RenderPipeline", "missing param \"cool_color\"\n"));
  EXPECT_EQ(p.bytes[0] | p.bytes[1] | p.bytes[2], 0) << "a missing parameter counts as 0";
}

// The four scalars follow the colours' rule: far outside the range clamped, just outside kept; the
// byte is the truncated product.
TEST(ShadingParams, ScalarsAreClampedLikeTheColours)
{
  struct Case {
    float x;
    uint8_t byte;
  } cases[] = {{1.2f, 255}, {-0.3f, 0}, {1.0005f, 255}, {-0.0005f, 0}, {0.5f, 127}, {0.999f, 254}};
  const char* names[4] = {"tex_luminance_min", "tex_luminance_max", "edge_lighting_k", "edge_opacity"};
  // Each scalar sits in the last byte of its group of four, at 4k + 3.
  const uint32_t bytes[4] = {3, 7, 11, 15};
  for (const Case& c : cases)
    for (uint32_t k = 0; k < 4; ++k) {
      std::vector<Value> v = shading_values();
      // Replaces just the scalar under test, found by the hash of its name; the other six keep
      // their usual values.
      for (Value& e : v)
        if (e.name.hash() == FixedName(names[k]).hash()) e.value[0] = c.x;
      const qw::ShadingParamBlock b = qw::ShadingParams::pack(v.data(), uint32_t(v.size()));
      EXPECT_EQ(b.bytes[bytes[k]], c.byte) << names[k] << " = " << c.x;
    }
}

// Equal parameters share a block; a full table maps new ones to block 0 with the error.
TEST(ShadingParams, EqualBlocksShareAnIndexAndAFullTableGivesBlockZero)
{
  qw::ShadingParams& t = qw::ShadingParams::instance();
  // Indices are handed out from 0 in order of first use, so blocks left from elsewhere would shift
  // each index expected below.
  t.clear();
  float out[4];
  std::vector<Value> a = shading_values(0.2f), b = shading_values(0.8f);
  t.evaluate(out, a.data(), uint32_t(a.size()));
  EXPECT_EQ(out[0], 0.0f);
  t.evaluate(out, b.data(), uint32_t(b.size()));
  EXPECT_EQ(out[0], 1.0f);
  // The same values as the first call: the existing block 0 is found again and the count stays at
  // 2.
  t.evaluate(out, a.data(), uint32_t(a.size()));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(t.count(), 2u);
  EXPECT_TRUE(t.dirty());

  // Fills the rest of the table, from 2 because a and b hold the first two blocks. The low part of
  // i goes into one byte and the high part into another: i = 700 gives 188 and 2. The added 0.5
  // keeps truncation from landing one too low. A cool red of 0 keeps these blocks apart from a
  // (51) and b (204).
  for (uint32_t i = 2; i < qw::ShadingParams::MaxBlocks; ++i) {
    std::vector<Value> n = shading_values(0.0f);
    n[3].value[0] = (float(i % 256) + 0.5f) / 255.0f;  // tex_luminance_min
    n[4].value[0] = (float(i / 256) + 0.5f) / 255.0f;  // tex_luminance_max
    t.evaluate(out, n.data(), uint32_t(n.size()));
  }
  ASSERT_EQ(t.count(), qw::ShadingParams::MaxBlocks);
  support::CaptureLog log;
  // A cool red of 0.5 packs to 127, which no stored block has, so this set would need a new entry.
  std::vector<Value> extra = shading_values(0.5f);
  t.evaluate(out, extra.data(), uint32_t(extra.size()));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(log.contains(LogLevel::Error, "qw.RenderPipeline", "can't have more than 1024 shading-param blocks\n"));

  // An update rewrites the block its value names.
  const float at[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  // Works although the table is full, since no entry is added: block 1 held b with a red byte of
  // 204 and now gets 127.
  t.update(at, extra.data(), uint32_t(extra.size()));
  EXPECT_EQ(t.block(1).bytes[2], qw::ShadingParams::pack(extra.data(), uint32_t(extra.size())).bytes[2]);
  t.clear();
}

// The shipped record, read from the archive, makes "shading" known with its seven parameters, and a
// preset's values reach the table through it.
TEST(ShadingParams, TheShippedRecordRegistersTheIndirection)
{
  support::TempDir tmp;
  std::ifstream f(std::string(QW_CONTENT_DIR) + "/data/" + qw::ShadingParams::FileName);
  std::stringstream text;
  text << f.rdbuf();
  // A file that could not be opened also ends up as empty text, so it stops the test here.
  ASSERT_FALSE(text.str().empty());
  pack::ArchiveWriter arc;
  arc.add(qw::ShadingParams::FileName, text.str());
  ASSERT_TRUE(arc.save(tmp / "data.tarc"));
  DataTree startup;
  DataParser parser;
  // A startup configuration built in memory, whose only archive is the one just saved in the
  // temporary directory.
  const std::string cfg = "config { file_system { archive { archive_file = \"" + (tmp / "data.tarc") + "\" } } }";
  ASSERT_TRUE(parser.parse_memory(cfg.data(), uint32_t(cfg.size()), startup, DataParser::FormatText, "t"));
  qw::init_file_systems_from(startup, tmp.path().c_str());

  // Capturing starts after the file systems are set up, so the counts below cover the registration
  // and what follows it.
  support::CaptureLog log;
  ASSERT_TRUE(qw::register_shading_indirection());
  EXPECT_TRUE(qw::register_shading_indirection()) << "a second call keeps the first registration";
  EXPECT_EQ(log.count(LogLevel::Warning), 0u) << log.text();
  viz3::PropIndirection* ind = viz3::PropIndirection::find(FixedName("shading"));
  ASSERT_NE(ind, nullptr);
  Array<viz3::PropIndirection::Param> params(&mem::tmp_mem());
  ASSERT_EQ(ind->get_params(params), 7u);
  EXPECT_STREQ(params[0].name.c_str(), "cool_color");
  EXPECT_EQ(params[0].is_color, 1);
  EXPECT_NEAR(params[1].value[0], 1.0f, 1e-6f) << "warm red";
  EXPECT_STREQ(params[6].name.c_str(), "edge_opacity");

  qw::ShadingParams::instance().clear();
  Array<Value> values(&mem::tmp_mem());
  // Feeds the record's own parameter values back in as a preset's values, under the same names.
  for (const viz3::PropIndirection::Param& p : params) {
    Value v;
    v.name = p.name;
    for (uint32_t c = 0; c < 4; ++c) v.value[c] = p.value[c];
    values.add(1, &v);
  }
  EXPECT_EQ(ind->evaluate(values.begin(), values.count()), 0u);
  EXPECT_EQ(qw::ShadingParams::instance().count(), 1u);
  // pack() logs an error for a parameter it cannot find, so no errors means that the record's
  // names match those it looks for.
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  // Comes before the end of the scope, where tmp is destroyed, so the archive's directory still
  // exists at this point.
  io::init_file_systems(nullptr);
  qw::ShadingParams::instance().clear();
}
