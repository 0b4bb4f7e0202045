// The registry of particle configurations and the particle statics it starts.
#include <gtest/gtest.h>

#include <string>

#include "Core/da_Enum.h"
#include "Effect/ps_Registry.h"
#include "Effect/ps_SystemParam.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/cam_Camera.h"

namespace {

// A configuration whose file "changes" when the test says so.
class PsTestConfig : public ps::Registry::Config {
public:
  PsTestConfig(const char* cls, const char* sub) : _cls(cls), _sub(sub) {}
  const char* class_name() const override { return _cls.c_str(); }
  const char* sub_name() const override { return _sub.c_str(); }
  // Reports a change once per setting of the flag and clears it, as a real file would be seen as
  // changed once. The counter shows how often the registry got a true answer.
  bool reload_if_changed() override
  {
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

TEST(ParticleStatics, TheDefaultCameraIsMadeOnceAndBecomesTheViewCamera)
{
  ps::Registry* r = ps::Registry::instance();
  EXPECT_EQ(r, ps::Registry::instance());
  r->start();
  EXPECT_TRUE(r->started());
  cam::Camera* camera = ps::default_camera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->position(), (Vector3{0, 0, 0}));
  EXPECT_EQ(camera->dir(), (Vector3{0, 0, 1}));
  EXPECT_EQ(camera->up(), (Vector3{0, 1, 0}));
  EXPECT_EQ(camera->right(), (Vector3{1, 0, 0}));
  EXPECT_TRUE(da::Enum::is_registered("Visualization.Effect.ParticleOrientation"));

  // A view's camera replaces it as the current one; the statics never make a second default.
  cam::Camera view;
  // The view is a local object and the current camera is a global pointer, so the default has to
  // be set again before this case ends.
  ps::set_view_camera(&view);
  ps::init_statics();
  // Starting again must leave both pointers alone: the default stays the same object and the view
  // stays current.
  r->start();
  EXPECT_EQ(ps::default_camera(), camera);
  EXPECT_EQ(ps::view_camera(), &view);
  ps::set_view_camera(camera);
  EXPECT_EQ(ps::view_camera(), camera);
}

TEST(ParticleRegistry, ReloadsChangedConfigs)
{
  ps::Registry* r = ps::Registry::instance();
  // Both live on the stack while the registry holds their addresses, so they must be removed
  // before the case returns.
  PsTestConfig air("Air", "default"), fire("Fire", "big");
  EXPECT_TRUE(r->add(&air));
  EXPECT_TRUE(r->add(&fire));
  EXPECT_EQ(r->find("Air", "default"), &air);
  // Class "Air" and preset "big" each exist, but in different entries; a match needs both names in
  // one.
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

  r->remove(&fire);
  r->remove(&air);
  EXPECT_EQ(r->find("Fire", "big"), nullptr);
  // The flag is set again after removal, so an unchanged counter shows that update() no longer
  // asks this config.
  fire._changed = true;
  r->update(0.016f);
  EXPECT_EQ(fire._reloads, 1);
}
