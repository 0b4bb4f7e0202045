#pragma once
// The mission's drawing each frame: the ship's silhouette for its shadow decal, the pipeline's frame
// with the mission as its client (fog base, post-effect values, sky, the world's forward pass and the
// physics debug drawing, the developer overlay and the 2-D layer), then the frame end.
//
// The mission stage's own members live with the mission; what this unit reads of them each frame is
// MissionView, which the stage fills. The members this unit adds are MissionRender's.
#include <cstdint>

#include "App/Game/qw_RenderPipeline.h"
#include "Core/core_Array.h"
#include "Core/core_Vector.h"
#include "Driver/RHI-Common/rhi_Handle.h"

class Application;
class Render2D;
class Node3D;

namespace viz3 {
class StaticMesh;
}
namespace dbg {
class Dashboard;
}

namespace qw {

// The course statistics of the game-stats panel.
struct CourseStats {
  uint32_t tile_count = 0, tile_instance_count = 0, section_count = 0;
  float section_values[2] = {0.0f, 0.0f};
  const char* current_tile = "";
  float built_length = 0.0f;
};

struct MissionView {
  cam::Camera* camera = nullptr;
  bool has_player = false;
  Vector3 player_position{0.0f, 0.0f, 0.0f};
  // The player control's steering and speed ratios.
  float horz_angle_ratio = 0.0f, vert_angle_ratio = 0.0f, speed_ratio = 0.0f;
  float render_time = 0.0f; // seconds
  float time = 0.0f;        // seconds of flight
  uint32_t lighting_index = 0;
  bool hud_visible = true, tutorial_shown = false, mission_running = false, mission_hitfall = false,
       mission_outfall = false, mission_paused = false;
  float fall_time = 0.0f;
  bool show_render_stats = false, show_game_stats = false, show_tonemap_curve = false;
  bool hide_watermark = false, hide_ui_hud = false;
  // Zone mode shows the segment number; the others the world's name.
  bool zone_mode = false;
  uint32_t zone_number = 0;
  const char* world_name = "";
  const char* game_mode_name = "";
  uint32_t build_number = 0;
  viz3::StaticMesh* sky_mesh = nullptr;
  // The ship's meshes, drawn in the pass "silhouette" into the player-shadow target.
  rhi::Handle player_shadow_rt = rhi::InvalidHandle, player_shadow_ds = rhi::InvalidHandle;
  Node3D* const* ship_nodes = nullptr;
  uint32_t ship_node_count = 0;
  // The course builder's height under a point, the course's statistics.
  float (*height_at)(float x, float y, float z) = nullptr;
  CourseStats course;
  // The HUD entity parts' screen labels, the HUD, the tutorial overlay, the menus (with their opacity), the build label: the stage's.
  void (*draw_hud_labels)(cam::Camera* camera, Render2D& r) = nullptr;
  void (*draw_hud)(Render2D& r) = nullptr;
  void (*draw_tutorial)(Render2D& r) = nullptr;
  void (*draw_menus)(Render2D& r, float opacity) = nullptr;
  void (*draw_build_label)(Render2D& r) = nullptr;
  uint32_t bold_font = 0;
  // The developer dashboard, drawn with the overlay while it is up; its "profiler-stats" and
  // "engine-stats" switches show the application's profiler and counter panels.
  dbg::Dashboard* dashboard = nullptr;
  // The application whose profiler, counter and render-statistics panels the overlay draws.
  Application* app = nullptr;
};

class MissionRender : public RenderPipeline::Client {
public:
  explicit MissionRender(RenderPipeline& pipeline) : _pipeline(pipeline) {}

  // After the mission's init: the first three frames draw nothing.
  void init() { _skip_frames = 3; }
  // Stage slot 6: one frame, ended and presented.
  void render(const MissionView& view);

  void prepare() override { prepare_frame(); }
  uint32_t shading_list_count() override { return 1; }
  uint32_t overlay_list_count() override { return 2; }
  void record_shading(const rhi::Handle* lists, uint32_t n) override { record_shading_lists(lists, n); }
  void record_overlay(const rhi::Handle* lists, uint32_t n) override { record_overlay_lists(lists, n); }
  // The view of the frame being drawn (set by render; tests set it to call the steps alone).
  void set_view(const MissionView* view) { _view = view; }

  void prepare_frame();
  void record_shading_lists(const rhi::Handle* lists, uint32_t n);
  void record_overlay_lists(const rhi::Handle* lists, uint32_t n);
  // The 2-D layer between the caller's Render2D::begin and end: labels, HUD or tutorial, menus, texts.
  void record_layer_2d(Render2D& r, const MissionView& v);
  // The developer overlay into the debug layer (rendered by the caller): the dashboard, the profiler and
  // counter panels its switches ask for, the render statistics, the game-stats panel, the tone curve.
  void draw_developer_overlay(const MissionView& v);

  // (0.5 + 0.8 hr + 1.3 v, 0.57 - 0.9 vr), v the vertical ratio held to -1..0.
  static void blur_center(float horz_ratio, float vert_ratio, float out[2]);
  // The menus' opacity: the smoothstep over 1.2 s of a fall, 1 otherwise.
  static float menu_opacity(bool falling, float fall_time);
  // The panel's text, cut to 251 characters; its length.
  static uint32_t format_game_stats(char* out, uint32_t size, const CourseStats& c, float time);
  // "<Segment NN or the world> | <mode>".
  static uint32_t format_watermark(char* out, uint32_t size, const MissionView& v);

  uint32_t skip_frames() const { return _skip_frames; }
  bool _show_build_label = false;
  // Off when the caller ends the frame itself (the application ends every frame it draws).
  bool _ends_frame = true;
  bool _phys_debug_world = false;
  bool _phys_debug_lines = false;
  Vector2 _ship_screen_pos{0.0f, 0.0f};

  // Step 1 of a frame: the ship's meshes into the player-shadow target, seen from above the ship.
  void draw_silhouette(const MissionView& view);

private:
  void draw_game_stats(uint32_t w, uint32_t h);
  // Each scene's device time (render statistics), below the counters panel at the right edge.
  static void draw_scene_times(uint32_t w);
  void draw_tonemap_curve(uint32_t h);

  RenderPipeline& _pipeline;
  const MissionView* _view = nullptr;
  uint32_t _skip_frames = 3;
  Array<rhi::RenderPacket> _default_opaque{&mem::tmp_mem()};
  Array<rhi::RenderPacket> _default_transparent{&mem::tmp_mem()};
};

} // namespace qw
