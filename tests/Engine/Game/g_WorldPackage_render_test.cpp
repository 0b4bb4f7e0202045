// The game world's built-in package on the render device: loaded once, its shader set "spine" found with
// the inputs, transform and texture the Spine-model parts draw with.
#include <gtest/gtest.h>

#include "Core/core_Hash.h"
#include "Engine/Game/g_World.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_VertexLayout.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"

TEST(WorldPackage, GameIsLoadedOnceAndItsSpineProgramsAreFound)
{
  support::render_env();
  ResourceCache::instance().initialize();
  game::World& w = *game::World::instance();
  {
    support::CaptureLog log;
    ASSERT_TRUE(w.on_initialize(nullptr));
    EXPECT_EQ(log.count("\"Game\" package loaded"), 1u) << log.text();
    EXPECT_FALSE(log.contains("unknown resource-class")) << log.text();
    EXPECT_TRUE(ResourceCache::instance().is_package_loaded("Game"));
    ASSERT_TRUE(w.on_uninitialize());
  }
  support::CaptureLog again;
  ASSERT_TRUE(w.on_initialize(nullptr));
  EXPECT_EQ(again.count("\"Game\" package loaded"), 0u) << again.text();

  EXPECT_NE(rhi::find_shader_set("spine"), 0u);
  const rhi::ShaderProgram* vp = rhi::find_shader("vp-spine");
  const rhi::ShaderProgram* fp = rhi::find_shader("fp-spine");
  ASSERT_NE(vp, nullptr);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(vp->kind, uint32_t(rhi::programVertex));
  EXPECT_EQ(fp->kind, uint32_t(rhi::programFragment));
  ASSERT_EQ(vp->layout.elem_count(), 3u);
  EXPECT_EQ(vp->layout.elem_semantics(0), uint32_t(rhi::vsPosition));
  EXPECT_EQ(vp->layout.elem_components(0), 3u);
  EXPECT_EQ(vp->layout.elem_semantics(1), uint32_t(rhi::vsTexcoord));
  EXPECT_EQ(vp->layout.elem_components(1), 2u);
  EXPECT_EQ(vp->layout.elem_semantics(2), uint32_t(rhi::vsColor));
  EXPECT_EQ(vp->layout.elem_format(2), uint32_t(rhi::vfUInt8N));
  // The model's transform fills the first four registers of buffer 0.
  ASSERT_EQ(vp->props.count(), 1u);
  EXPECT_STREQ(vp->props[0].name.c_str(), "XForm");
  EXPECT_EQ(vp->props[0].buffer, 0u);
  EXPECT_EQ(vp->props[0].reg, 0u);
  EXPECT_EQ(vp->props[0].count, 4u);
  ASSERT_EQ(fp->samplers.count(), 1u);
  w.on_uninitialize();
}
