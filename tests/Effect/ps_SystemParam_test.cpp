// The parameter block of particle systems: its defaults, what its enum members accept, its dump, and the
// orientation enum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/da_Enum.h"
#include "Effect/ps_SystemParam.h"
#include "tests/support/support_CaptureLog.h"

namespace {

// The tests below feed short texts through the data parser and the reflected description of the
// parameter block, then compare the members with what the text, the defaults or the capacity
// limits should give. The order is the same in each loading test: set the defaults, parse into a
// tree, load the "ps" child over the block. Loading touches only what the text names, so the
// defaults show through elsewhere. The dump test skips parsing and writes the block to a captured
// log, and the last test looks at the orientation enum alone.
void sp_parse(const char* text, DataTree& tree)
{
  DataParser parser;
  // A failed ASSERT returns from this function only, which is why it is void and the tree comes
  // back through a reference; the caller carries on to its own check of the load.
  ASSERT_TRUE(parser.parse_memory(text, uint32_t(std::strlen(text)), tree, DataParser::FormatText, "sp"))
      << parser.last_error();
}

} // namespace

TEST(SystemParam, DefaultsOverwriteEveryMemberAndEmptyThePropertyList)
{
  ps__SystemParam p;
  ps::set_defaults(&p);
  // Dirty every member, then reset.
  DataTree tree;
  // Each value differs from its default, for example 7 against 1024 particles and an 8 x 2 layout
  // against 4 x 4, so a member the reset forgot would show.
  sp_parse("ps { host_space = true; max_particle_count = 7; autokill_old_particles = false; overbright = x4;"
           " particle_orientation = Vertical; particle_offset = 2; sorted_particles = true; keep_particle_order = true;"
           " disable_depth_test = true; particle_lighting = true;"
           " material { material_uid = m; preset_uid = p; prop { uid = a; value = \"1 2\" } prop { uid = b } }"
           " texture { image = \"fx.spark\"; blending = Additive }"
           " animation { enabled = true; frame_rate = 12; image_layout { col_count = 8; row_count = 2 } }"
           " particle_illumination { enabled = true; base = 0.9; scale = 3 } }",
           tree);
  ASSERT_TRUE(ps__SystemParam::da_desc().load(tree.root_node()->find_child("ps"), &p));
  // These checks prove the load reached the nested and repeated members; otherwise the reset below
  // could pass with nothing to undo.
  ASSERT_EQ(p.material.props.count(), 2u);
  EXPECT_STREQ(p.material.props[0].value.c_str(), "1 2");
  EXPECT_EQ(p.animation.image_layout.row_count, 2);

  ps::set_defaults(&p);
  EXPECT_FALSE(p.host_space);
  EXPECT_EQ(p.max_particle_count, 1024);
  EXPECT_TRUE(p.autokill_old_particles);
  EXPECT_EQ(p.overbright.value(), 1);
  // The reset must leave the enum member tied to its type as well as holding the right number,
  // since names are looked up through that type.
  EXPECT_STREQ(p.overbright.type()->name(), "Overbright");
  EXPECT_EQ(p.particle_orientation.value(), ps::OrientCamera);
  EXPECT_EQ(p.particle_offset, 0.0f);
  EXPECT_FALSE(p.sorted_particles || p.keep_particle_order || p.disable_depth_test || p.particle_lighting);
  EXPECT_STREQ(p.material.material_uid.c_str(), "");
  EXPECT_STREQ(p.material.preset_uid.c_str(), "");
  EXPECT_EQ(p.material.props.count(), 0u);
  // The count is already 0 here, so the loop reads the raw storage up to its capacity: the texts
  // of dropped entries must be cleared too, not just hidden by the count.
  for (uint32_t i = 0; i < ps__SystemParam::Material::MaxProps; ++i) {
    EXPECT_STREQ(p.material.props.data()[i].uid.c_str(), "") << i;
    EXPECT_STREQ(p.material.props.data()[i].value.c_str(), "") << i;
  }
  EXPECT_STREQ(p.texture.image.c_str(), "");
  EXPECT_EQ(p.texture.blending.value(), 2);
  EXPECT_FALSE(p.animation.enabled);
  EXPECT_EQ(p.animation.frame_rate, 0.0f);
  EXPECT_EQ(p.animation.image_layout.col_count, 4);
  EXPECT_EQ(p.animation.image_layout.row_count, 4);
  EXPECT_FALSE(p.particle_illumination.enabled);
  EXPECT_EQ(p.particle_illumination.base, 0.3f);
  EXPECT_EQ(p.particle_illumination.scale, 1.0f);
}

TEST(SystemParam, EnumItemsAreMatchedWithoutCaseAndUnknownOnesKeepTheValue)
{
  struct Case {
    const char* text;
    int32_t overbright, blending, orientation;
    bool reported;
  };
  // The numbers are the values expected after loading, including members the text leaves out: the
  // third row names no blending, so it stays at the default 2. In the last row "x3" and "sideways"
  // match no item, so both members keep their default 1 and the log must carry the complaint.
  const Case cases[] = {
      {"overbright = x1; texture { blending = Additive }", 1, 4, 1, false},
      {"overbright = X1; texture { blending = additive }", 1, 4, 1, false},
      {"overbright = X2; particle_orientation = velocity", 2, 2, 4, false},
      {"overbright = x4; particle_orientation = HORIZONTAL; texture { blending = opaque }", 4, 1, 2, false},
      {"overbright = x3; particle_orientation = sideways", 1, 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new block for each row keeps a value set by one row from passing as the default of the
    // next.
    ps__SystemParam p;
    ps::set_defaults(&p);
    DataTree tree;
    sp_parse((std::string("ps { ") + c.text + " }").c_str(), tree);
    // Capturing starts after the parse, so the log holds only what the load reports.
    support::CaptureLog log;
    ASSERT_TRUE(ps__SystemParam::da_desc().load(tree.root_node()->find_child("ps"), &p));
    EXPECT_EQ(p.overbright.value(), c.overbright);
    EXPECT_EQ(p.texture.blending.value(), c.blending);
    EXPECT_EQ(p.particle_orientation.value(), c.orientation);
    EXPECT_EQ(log.contains(LogLevel::Error, "Enum", "ignoring assignment"), c.reported) << log.text();
  }
}

TEST(SystemParam, MoreThanFourPropsKeepTheFirstFourAndLongTextsAreCut)
{
  ps__SystemParam p;
  ps::set_defaults(&p);
  DataTree tree;
  // Both texts are longer than their members can hold: of 40 characters 27 are kept, of 80
  // characters 59.
  const std::string long_name(40, 'n'), long_value(80, 'v');
  sp_parse(("ps { material { material_uid = " + long_name + "; prop { uid = a } prop { uid = b } prop { uid = c }"
            " prop { uid = d; value = \"" + long_value + "\" } prop { uid = e } } }")
               .c_str(),
           tree);
  // The load still succeeds: a fifth entry and overlong texts are cut down, not treated as errors.
  ASSERT_TRUE(ps__SystemParam::da_desc().load(tree.root_node()->find_child("ps"), &p));
  ASSERT_EQ(p.material.props.count(), 4u);
  // The last kept entry is "d", so it is "e", the one past the limit, that was dropped and no
  // earlier entry was overwritten.
  EXPECT_STREQ(p.material.props[3].uid.c_str(), "d");
  EXPECT_EQ(std::strlen(p.material.props[3].value.c_str()), 59u);
  EXPECT_EQ(std::strlen(p.material.material_uid.c_str()), 27u);
}

TEST(SystemParam, TheDumpListsEveryMemberInOrder)
{
  ps__SystemParam p;
  ps::set_defaults(&p);
  // The count has to be raised first, as the dump lists only entries below it; it is then expected
  // to print "prop (1)" and a single block.
  p.material.props.resize(1);
  p.material.props[0].uid.assign("tint");
  p.material.props[0].value.assign("1, 0.5");
  support::CaptureLog log;
  ps__SystemParam::da_desc().dump(&p, 0);
  // Formats a hash as the dump does, in eight upper-case hex digits, so the expected text follows
  // the hash function and holds no fixed numbers.
  const auto hex = [](const char* text) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", calc_hash(text));
    return std::string(b);
  };
  const std::string tint_hash = hex("tint"), empty_hash = hex("");
  // The whole text is compared, so member order, indentation of two spaces a level and number
  // format all count. Enum members print as name, decimal and hex; the uid members carry a hash in
  // brackets, while the prop value and the texture image print without one.
  EXPECT_EQ(log.text(), "host_space = false\n"
                        "max_particle_count = 1024\n"
                        "autokill_old_particles = true\n"
                        "overbright = x1 (1, 00000001)\n"
                        "particle_orientation = Camera (1, 00000001)\n"
                        "particle_offset = 0.000000\n"
                        "sorted_particles = false\n"
                        "keep_particle_order = false\n"
                        "disable_depth_test = false\n"
                        "particle_lighting = false\n"
                        "material :\n"
                        "  material_uid = \"\" [" + empty_hash + "]\n"
                        "  preset_uid = \"\" [" + empty_hash + "]\n"
                        "  prop (1) :\n"
                        "    prop[0] :\n"
                        "      uid = \"tint\" [" + tint_hash + "]\n"
                        "      value = \"1, 0.5\"\n"
                        "texture :\n"
                        "  image = \"\"\n"
                        "  blending = Alpha (2, 00000002)\n"
                        "animation :\n"
                        "  enabled = false\n"
                        "  frame_rate = 0.000000\n"
                        "  image_layout :\n"
                        "    col_count = 4\n"
                        "    row_count = 4\n"
                        "particle_illumination :\n"
                        "  enabled = false\n"
                        "  base = 0.300000\n"
                        "  scale = 1.000000\n");
}

// Lookup by name would still succeed if the second call had added duplicates, so the test also
// counts the entries.
TEST(ParticleOrientationEnum, RegisteringTwiceKeepsFourItems)
{
  ps::register_orientation_enum();
  ps::register_orientation_enum();
  const da::Enum* e = da::Enum::find("Visualization.Effect.ParticleOrientation");
  ASSERT_NE(e, nullptr);
  struct Item {
    const char* name;
    int32_t value;
  };
  for (const Item& i : {Item{"Camera", 1}, Item{"Velocity", 4}, Item{"Horizontal", 2}, Item{"Vertical", 3}}) {
    SCOPED_TRACE(i.name);
    const da::Enum::Item* item = e->find_item(i.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, i.value);
  }
  uint32_t items = 0;
  // The slot table can be larger than its contents; a key of 0 marks a slot that is not in use,
  // and the comparison adds 1 for each of the others.
  for (uint32_t i = 0; i < e->items().slot_count(); ++i) items += e->items().slots()[i].key != 0;
  EXPECT_EQ(items, 4u);
}
