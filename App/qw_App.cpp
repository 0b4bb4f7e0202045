#include "App/Data/qw_MotionDescs.h"
#include "App/Game/qw_ShadingParams.h"
#include "App/qw_Shell.h"
#include "Core/core_Application.h"
#include "Core/core_Core.h"
#include "Core/mem_Allocator.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_World.h"
#include "Engine/Logic3D/l3d_Logic3DModule.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"
#include "render-dx11/rhi_RenderModule.h"
#include "scripting/script_ScriptEnv.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace qw {

namespace {
// The game's application until the game itself arrives: it starts, runs its frames and draws nothing.
// Its engine modules register before the core initializes them; without a sound device the audio
// system reports its failure and the game runs silent.
class IdleApplication final : public Application {
  void on_pre_initialize() override
  {
    // The core starts modules in this order: the render module registers the class "ShaderSet" before
    // the game world loads its built-in package of shader sets.
    static rhi::RenderModule render;
    Core::instance().register_module(&render);
    // After the device: its resource classes stream in with the packages that follow.
    Core::instance().register_module(VisualWorld3D::instance());
    Core::instance().register_module(game::World::instance());
    Core::instance().register_module(&l3d::Logic3DModule::instance());
    Core::instance().register_module(&InputSystem::instance());
    Core::instance().register_module(&AudioSystem::instance());
    // After the audio system, whose device it sets up; it uninitializes first.
    Core::instance().register_module(&AudioWorld3D::instance());
    Core::instance().register_module(&ScriptEnv::instance());
  }
  void on_initialize() override
  {
    // The common presets resolve their "Shade" property through the shading indirection.
    register_shading_indirection();
    VisualWorld3D::load_common_materials();
    // Catalog files hand their motion descriptions to the keyframed-motion part's registry.
    set_motion_desc_loader(&game::EntityPart::KeyframedMotion::load_descs);
  }
};
} // namespace

AppShell* App_Create() { return mem::tmp_mem().make<IdleApplication>(); }

} // namespace qw
