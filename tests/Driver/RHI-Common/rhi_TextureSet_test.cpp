#include "Driver/RHI-Common/rhi_TextureSet.h"

#include <gtest/gtest.h>

#include "Core/core_StatCounters.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "tests/support/support_AssertProbe.h"

namespace texture_set_test {

// Sets hold texture handles without looking at them: any valid-looking handle will do.
rhi::Handle tex(uint32_t i) { return rhi::make_handle(rhi::rtTexture, 1, i); }

rhi::TextureSetDesc desc(std::initializer_list<std::pair<uint32_t, const char*>> slots)
{
  rhi::TextureSetDesc d;
  for (const auto& [t, name] : slots) {
    d.texture[d.count] = tex(t);
    d.sampler_name[d.count] = FixedName(name);
    ++d.count;
  }
  return d;
}

uint32_t texset_count()
{
  if (rhi::stat.texture_set == ~0u) rhi::register_counters();
  return StatCounters::count(rhi::stat.texture_set);
}

TEST(TextureSets, SharedByTheirTexturesAndTheirNames)
{
  const uint32_t before = texset_count();
  const rhi::Handle a = rhi::create_texture_set(desc({{1, "albedo"}, {2, "normal"}}));
  ASSERT_NE(a, rhi::InvalidHandle);
  EXPECT_EQ(rhi::create_texture_set(desc({{1, "albedo"}, {2, "normal"}})), a);
  // Same textures under other names (or none), in another count or order: other sets.
  const rhi::Handle named = rhi::create_texture_set(desc({{1, "diffuse"}, {2, "bump"}}));
  const rhi::Handle b = rhi::create_texture_set(desc({{1, "albedo"}}));
  const rhi::Handle c = rhi::create_texture_set(desc({{2, "albedo"}, {1, "normal"}}));
  EXPECT_NE(named, a);
  EXPECT_NE(b, a);
  EXPECT_NE(c, a);
  EXPECT_EQ(rhi::get_texture_set(named)->sampler_name[0].hash(), FixedName("diffuse").hash());
  EXPECT_EQ(rhi::get_texture_set(a)->sampler_name[0].hash(), FixedName("albedo").hash());
  EXPECT_EQ(texset_count(), before + 4);
  rhi::release_texture_set(named);

  // Three references: two releases keep it, the third frees it; the next creation makes a new entry.
  EXPECT_EQ(rhi::create_texture_set(desc({{1, "albedo"}, {2, "normal"}})), a);
  EXPECT_EQ(rhi::get_texture_set(a)->refs, 3u);
  rhi::release_texture_set(a);
  rhi::release_texture_set(a);
  EXPECT_NE(rhi::get_texture_set(a), nullptr);
  rhi::release_texture_set(a);
  {
    support::AssertProbe probe; // the freed set's handle is a stale one, reported
    EXPECT_EQ(rhi::get_texture_set(a), nullptr);
    EXPECT_TRUE(probe.reported("e->allocated"));
  }
  const rhi::Handle again = rhi::create_texture_set(desc({{1, "albedo"}, {2, "normal"}}));
  EXPECT_NE(again, a);
  EXPECT_EQ(rhi::get_texture_set(again)->refs, 1u);
  for (rhi::Handle h : {again, b, c}) rhi::release_texture_set(h);
  rhi::release_texture_set(rhi::InvalidHandle);
  EXPECT_EQ(texset_count(), before);
}

TEST(TextureSets, CountsOutsideOneToSixteenAndInvalidTextures)
{
  support::AssertProbe probe;
  rhi::TextureSetDesc none;
  EXPECT_EQ(rhi::create_texture_set(none), rhi::InvalidHandle);
  rhi::TextureSetDesc many = desc({{1, "a"}});
  many.count = 17;
  EXPECT_EQ(rhi::create_texture_set(many), rhi::InvalidHandle);
  EXPECT_EQ(probe.count(), 0u);
  // A named slot may wait for its shared texture; an unnamed empty one is a misuse.
  rhi::TextureSetDesc waiting = desc({{1, "a"}, {2, "b"}});
  waiting.texture[1] = rhi::InvalidHandle;
  const rhi::Handle w = rhi::create_texture_set(waiting);
  EXPECT_EQ(probe.count(), 0u);
  ASSERT_NE(w, rhi::InvalidHandle);
  rhi::set_shared_sampler_texture(FixedName("b").hash(), tex(7));
  EXPECT_EQ(rhi::get_texture_set(w)->texture[1], tex(7));
  rhi::release_texture_set(w);
  rhi::TextureSetDesc hole = desc({{1, "a"}, {2, ""}});
  hole.texture[1] = rhi::InvalidHandle;
  const rhi::Handle h = rhi::create_texture_set(hole);
  EXPECT_TRUE(probe.reported("desc.texture[i] != InvalidHandle"));
  rhi::release_texture_set(h);
}

TEST(TextureSets, SharedSamplerTextureSwapsTheFirstNamedSlotOfEachSet)
{
  const rhi::Handle one = rhi::create_texture_set(desc({{10, "albedo"}, {11, "normal"}, {12, "albedo"}}));
  const rhi::Handle two = rhi::create_texture_set(desc({{13, "normal"}, {10, "albedo"}}));
  const rhi::Handle three = rhi::create_texture_set(desc({{14, "normal"}}));
  rhi::set_shared_sampler_texture(FixedName("albedo").hash(), tex(99));
  const rhi::TextureSet* s1 = rhi::get_texture_set(one);
  EXPECT_EQ(s1->texture[0], tex(99));
  EXPECT_EQ(s1->texture[1], tex(11));
  EXPECT_EQ(s1->texture[2], tex(12));
  EXPECT_EQ(rhi::get_texture_set(two)->texture[0], tex(13));
  EXPECT_EQ(rhi::get_texture_set(two)->texture[1], tex(99));
  EXPECT_EQ(rhi::get_texture_set(three)->texture[0], tex(14));
  // The registry still knows the set by the textures it was made with.
  EXPECT_EQ(rhi::create_texture_set(desc({{10, "albedo"}, {11, "normal"}, {12, "albedo"}})), one);
  rhi::release_texture_set(one);
  for (rhi::Handle h : {one, two, three}) rhi::release_texture_set(h);
}

// A pass that binds a target without naming it (a blur) and a material that samples the same target under
// a shared name: the material's set is its own, so replacing the name (the target released) reaches it,
// and the pass's set keeps its texture.
TEST(TextureSets, AnUnnamedSetOfATargetIsNotTheNamedSetOfAMaterial)
{
  rhi::TextureSetDesc unnamed;
  unnamed.count = 1;
  unnamed.texture[0] = tex(40);
  const rhi::Handle pass = rhi::create_texture_set(unnamed);
  const rhi::Handle material = rhi::create_texture_set(desc({{40, "Shadow"}}));
  ASSERT_NE(pass, rhi::InvalidHandle);
  ASSERT_NE(material, rhi::InvalidHandle);
  EXPECT_NE(material, pass);
  rhi::set_shared_sampler_texture(FixedName("Shadow").hash(), tex(41));
  EXPECT_EQ(rhi::get_texture_set(material)->texture[0], tex(41));
  EXPECT_EQ(rhi::get_texture_set(pass)->texture[0], tex(40));
  for (rhi::Handle h : {pass, material}) rhi::release_texture_set(h);
}

} // namespace texture_set_test
