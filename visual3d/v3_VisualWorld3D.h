#pragma once
// The visual world: the engine module "v3.VisualWorld3D" that owns the 3-D scenes and draws them. Each
// frame the render pipeline calls setup_view once with its camera, then render once per render pass.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Module.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
#include "visual3d/v3_Scene.h"

class FixedName;

namespace cam {
class Camera;
}

class VisualWorld3D : public Module {
public:
  // What every object class that keeps per-view values is handed by setup_view.
  using ViewHook = void (*)(cam::Camera* camera);

  // The world, made at the first call.
  static VisualWorld3D* instance();

  const char* name() const override { return "v3.VisualWorld3D"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;

  // A new scene appended to the scene list; a null or empty name gives "scene#%02u" with the number of
  // scenes there are. Longer names are cut to 27 characters.
  viz3::Scene* create_scene(const char* name);
  // Deletes a scene of the list; anything else is left alone. The scene's nodes are not touched.
  void destroy_scene(viz3::Scene* scene);
  // The first scene of that name, or null.
  viz3::Scene* find_scene(const char* name) const;
  const Array<viz3::Scene*>& scenes() const { return _scenes; }

  // Publishes the frame's "ViewProjection" (reversed: near at depth 1, far at 0), runs the per-view
  // hooks, then publishes the lighting values.
  void setup_view(cam::Camera* camera, bool reversed_depth);
  // Culls and sorts the nodes of the enabled scenes and copies their packets of the pass into the lists,
  // emptied first. Either list may be null. Not re-entrant. With a deferred pass named, a node whose
  // opaque packets all have a counterpart in that pass (it was drawn into the G-buffer) gives none of
  // its opaque packets here, only its transparent ones.
  void render(const FixedName& pass, cam::Camera* camera, Array<rhi::RenderPacket>* opaque_list,
              Array<rhi::RenderPacket>* transparent_list, uint32_t deferred_pass_hash = 0);

  // Loads the engine's shared materials from "CommonMaterials.tp2": the package, the binaries of its
  // shader sets, then its material sets with every preset resolved. The game calls it once at start.
  static void load_common_materials();
  static constexpr const char* CommonMaterialsPackage = "CommonMaterials";

  // The visible nodes of the last render call, in drawing order.
  const Array<viz3::CollectedNode>& collected() const { return _collected; }

  VisualWorld3D();
  ~VisualWorld3D() override;

  Array<viz3::Scene*> _scenes;
  // Scenes the world ended under: their owners may still hold them, so they stay, retired.
  Array<viz3::Scene*> _retired_scenes;
  float _dominant_light_dir[4] = {0.0f, 0.0f, 1.0f, 0.0f};
  float _dominant_light_color[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  float _ambient_color[4] = {0.25f, 0.25f, 0.25f, 0.0f};

private:
  void delete_scenes();

  Array<viz3::CollectedNode> _collected;
};
