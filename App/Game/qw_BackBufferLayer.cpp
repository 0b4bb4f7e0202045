/*
 * Describes a scene with a single target, opens its one list for recording, and on destruction
 * destroys the list before closing the scene.
 */
#include "App/Game/qw_BackBufferLayer.h"

#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"

namespace qw {

BackBufferLayer::BackBufferLayer(const char* label, bool clear, bool depth)
{
  rhi::RenderSceneDesc d;
  d.targets[0].texture = rhi::InvalidHandle;
  d.targets[0].clear = clear ? 1 : 0;
  d.depth_target = depth ? rhi::SwapChainDepth : rhi::InvalidHandle;
  d.label = label;
  rhi::create_packet_lists(&_scene, d, 1, &_list);
  // A failed creation is neither submitted nor begun, and the destructor makes the same test.
  if (_list == rhi::InvalidHandle) return;
  rhi::submit_scene(_scene);
  rhi::PacketList::begin(_list, 0, 0, 0, 0);
}

BackBufferLayer::~BackBufferLayer()
{
  if (_list == rhi::InvalidHandle) return;
  rhi::destroy_packet_list(_list);
  rhi::close_scene(_scene);
}

} // namespace qw
