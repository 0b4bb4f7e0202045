// The particle services the visual world calls: the particle heap, the enum, the registry and the view
// camera.
#include <gtest/gtest.h>

#include <string>

#include "Core/da_Enum.h"
#include "Core/mem_Allocator.h"
#include "Effect/ps_Enums.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_Registry.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/cam_Camera.h"

namespace {

// The tests below drive the particle services through their public calls and check the state those
// leave in process-wide places: the allocator list, the enum table, the single registry and the
// current view camera. Because that state outlives a test, the registry test takes its two
// configurations out again and the camera test ends by setting null. The helper here walks the
// allocator list, and the configuration class stands in for a file on disk, with a flag the test
// raises and a counter it reads.
bool ps_test_registered(const mem::Allocator* a)
{
  for (int i = 0; i < mem::allocator_count(); ++i)
    if (mem::allocator_at(i) == a) return true;
  return false;
}

// A configuration whose file "changes" when the test says so.
class PsTestConfig : public ps::Registry::Config {
public:
  PsTestConfig(const char* cls, const char* sub) : _cls(cls), _sub(sub) {}
  const char* class_name() const override { return _cls.c_str(); }
  const char* sub_name() const override { return _sub.c_str(); }
  bool reload_if_changed() override
  {
    // The flag is consumed by the report, so one change gives one reload; a second update finds it
    // down and leaves the counter alone.
    if (!_changed) return false;
    _changed = false;
    ++_reloads;
    return true;
  }
  std::string _cls, _sub;
  bool _changed = false;
  int _reloads = 0;
};

} // namespace

TEST(ParticleMemory, EachSizeReplacesTheHeap)
{
  support::CaptureLog log(5);
  ps::set_particle_mem_size(4096);
  mem::Allocator* first = ps::particle_mem();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name(), "PS-Mem");
  EXPECT_TRUE(ps_test_registered(first));
  EXPECT_TRUE(log.contains(LogLevel::Note, "viz3.ParticleSystem", "particle mem-size set to 4'096\n"));
  void* block = first->alloc(2000);
  EXPECT_NE(block, nullptr);
  // With 2000 bytes already taken from a 4096-byte heap, a request for 4096 more cannot fit and
  // must give null.
  EXPECT_EQ(first->alloc(4096), nullptr);
  first->free(block);

  // Taken while the 4096-byte heap is still held, so the growth measured later is the new block
  // less the old: 2097152 - 4096 = 2093056, with 64 bytes of slack.
  const int32_t tmp_before = mem::tmp_mem().stats().current;
  ps::set_particle_mem_size(2u << 20);
  mem::Allocator* second = ps::particle_mem();
  ASSERT_NE(second, nullptr);
  // The new heap may land at the old address, so the old pointer has to be unregistered only when
  // the two differ. It is compared, not dereferenced.
  EXPECT_FALSE(ps_test_registered(first) && first != second);
  EXPECT_TRUE(ps_test_registered(second));
  // The block comes from the default allocator, the old one given back.
  EXPECT_GE(mem::tmp_mem().stats().current - tmp_before, int32_t(2u << 20) - 4096 - 64);
  EXPECT_NE(second->alloc(1u << 20), nullptr);
  EXPECT_TRUE(log.contains("particle mem-size set to 2'097'152"));
}

TEST(ParticleEnums, RegisteredOnceWithTheirValues)
{
  const char* type = "Visualization.Effect.ParticleOrientation";
  ps::register_enums();
  ps::register_enums();
  ASSERT_TRUE(da::Enum::is_registered(type));
  const da::Enum* e = da::Enum::find(type);
  ASSERT_NE(e, nullptr);
  struct Item {
    const char* name;
    int32_t value;
  };
  for (const Item& i : {Item{"Camera", 1}, Item{"Horizontal", 2}, Item{"Vertical", 3}, Item{"Velocity", 4}}) {
    SCOPED_TRACE(i.name);
    const da::Enum::Item* item = e->find_item(i.name);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, i.value);
  }
  uint32_t items = 0;
  for (uint32_t i = 0; i < e->items().slot_count(); ++i) items += e->items().slots()[i].key != 0;
  EXPECT_EQ(items, 4u);
}

TEST(ParticleRegistry, StartsOnceAndReloadsChangedConfigs)
{
  ps::Registry* r = ps::Registry::instance();
  EXPECT_EQ(r, ps::Registry::instance());
  r->start();
  cam::Camera* camera = r->default_camera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->position(), (Vector3{0, 0, 0}));
  EXPECT_EQ(camera->dir(), (Vector3{0, 0, 1}));
  r->start();
  EXPECT_EQ(r->default_camera(), camera);
  EXPECT_TRUE(da::Enum::is_registered("Visualization.Effect.ParticleOrientation"));

  PsTestConfig air("Air", "default"), fire("Fire", "big");
  EXPECT_TRUE(r->add(&air));
  EXPECT_TRUE(r->add(&fire));
  EXPECT_EQ(r->find("Air", "default"), &air);
  // Both names have to match: "big" is registered, but only under "Fire".
  EXPECT_EQ(r->find("Air", "big"), nullptr);

  support::CaptureLog log(5);
  fire._changed = true;
  r->update(0.016f);
  EXPECT_EQ(fire._reloads, 1);
  EXPECT_EQ(air._reloads, 0);
  EXPECT_EQ(log.count("re-loaded config for"), 1u);
  EXPECT_TRUE(log.contains("re-loaded config for \"Fire\".\"big\"\n"));
  r->update(0.016f);
  EXPECT_EQ(fire._reloads, 1);

  // The configurations live on this stack frame and the registry hands back their own addresses,
  // so both must leave it before the test returns.
  r->remove(&fire);
  r->remove(&air);
  EXPECT_EQ(r->find("Fire", "big"), nullptr);
  // A raised flag that stays unread shows that update no longer visits a removed configuration.
  fire._changed = true;
  r->update(0.016f);
  EXPECT_EQ(fire._reloads, 1);
}

TEST(ParticleRegistry, TheViewCameraIsKept)
{
  cam::Camera a, b;
  ps::set_view_camera(&a);
  EXPECT_EQ(ps::view_camera(), &a);
  ps::set_view_camera(&b);
  EXPECT_EQ(ps::view_camera(), &b);
  ps::set_view_camera(nullptr);
  EXPECT_EQ(ps::view_camera(), nullptr);
}
