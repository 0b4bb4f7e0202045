// The particle module's start-up: the particle statics and the orientation enum.
#include <gtest/gtest.h>

#include "Core/da_Enum.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_SystemParam.h"
#include "visual3d/cam_Camera.h"

TEST(ParticleStatics, TheDefaultCameraIsMadeOnceAndBecomesTheViewCamera)
{
  ps::init();
  cam::Camera* camera = ps::default_camera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->position(), (Vector3{0, 0, 0}));
  EXPECT_EQ(camera->dir(), (Vector3{0, 0, 1}));
  EXPECT_EQ(camera->up(), (Vector3{0, 1, 0}));
  EXPECT_EQ(camera->right(), (Vector3{1, 0, 0}));
  EXPECT_TRUE(da::Enum::is_registered("Visualization.Effect.ParticleOrientation"));

  // A view's camera replaces it as the current one; the statics never make a second default.
  cam::Camera view;
  ps::set_view_camera(&view);
  ps::init_statics();
  ps::init();
  EXPECT_EQ(ps::default_camera(), camera);
  EXPECT_EQ(ps::view_camera(), &view);
  ps::set_view_camera(camera);
  EXPECT_EQ(ps::view_camera(), camera);
}
