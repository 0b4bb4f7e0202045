/*
 * Draws one mission frame from a MissionView and formats the text of its statistics and watermark.
 * render() publishes the view in _view, draws the ship's silhouette into its own target and then
 * runs the pipeline with this object as its client. The frame preparation, the shading lists and
 * the overlay lists all read _view, so they are valid only inside that call. The overlay step
 * fills two lists, one for the 2-D layer and one for the developer displays.
 */
#include "App/Game/qw_App_Mission_Render.h"

#include <cstdio>

#include "App/Data/qw_ParamDB.h"
#include "Core/core_Application.h"
#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Render2D/dbg_Dashboard.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Platform/gpu/gpu_PassTimer.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_Node3D.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace qw {

namespace {

// Within a thousandth of the ends, a value counts as inside.
float hold(float x, float lo, float hi)
{
  if (x - lo <= -0.001f) return lo;
  if (x - hi >= 0.001f) return hi;
  return x;
}

uint32_t dbg_colour(float r, float g, float b, float a)
{
  // Each channel is rounded to a byte and masked, not clamped, so inputs must lie in 0 to 1: 0.35
  // gives 89, but 1.01 would wrap to 2. Alpha takes the top byte, followed by red, green and blue.
  auto c = [](float x) { return uint32_t(x * 255.0f + 0.5f) & 0xFFu; };
  return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

void window_size(uint32_t* w, uint32_t* h)
{
  int iw = 0, ih = 0;
  Core::instance().window_size(1, &iw, &ih);
  *w = uint32_t(iw);
  *h = uint32_t(ih);
}

} // namespace

void MissionRender::blur_center(float horz_ratio, float vert_ratio, float out[2])
{
  // The copy v is held to -1 to 0 and enters only the first component; the second uses the
  // unclamped ratio. With both ratios at 0 the centre is (0.5, 0.57).
  float v = vert_ratio;
  if (vert_ratio + 1.0f <= -0.001f) v = -1.0f;
  else if (vert_ratio >= 0.001f) v = 0.0f;
  out[0] = 0.5f + 0.8f * horz_ratio + 1.3f * v;
  out[1] = 0.57f - 0.9f * vert_ratio;
}

float MissionRender::menu_opacity(bool falling, float fall_time)
{
  if (!falling) return 1.0f;
  // The fade takes 1.2 seconds and eases at both ends: at 0.3 s t is 0.25 and the result about
  // 0.16, at 0.6 s it is 0.5, and from 1.2 s on it stays 1. Outside a fall the menus are fully
  // opaque at once.
  const float t = hold(fall_time / 1.2f, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

uint32_t MissionRender::format_game_stats(char* out, uint32_t size, const CourseStats& c, float time)
{
  const NumberText distance = format_number(int64_t(uint32_t(c.built_length)));
  // The fraction of a second is dropped: a time of 125.7 becomes 125 and prints as 02:05.
  const uint32_t seconds = uint32_t(time);
  // The text is cut at 250 characters here and once more by the caller's size. The result is the
  // length before that second cut, so it can exceed what out holds.
  char text[251];
  snprintf(text, sizeof text,
           "Game-stats:\n  tile count       : %u\n  tile-inst count  : %u\n  cur.distance     : %s\n"
           "  section          : [%u]  %u / %u\n  cur.tile         : %s\n  time             : %02u:%02u",
           c.tile_count, c.tile_instance_count, distance.c_str(), c.section_count, uint32_t(c.section_values[0]),
           uint32_t(c.section_values[1]), c.current_tile ? c.current_tile : "", seconds / 60, seconds % 60);
  return uint32_t(snprintf(out, size, "%s", text));
}

uint32_t MissionRender::format_watermark(char* out, uint32_t size, const MissionView& v)
{
  char where[64];
  // Zone mode names the place by its two-digit segment number, other modes by the world's name.
  // Null names print as empty text, since a null must not reach %s.
  if (v.zone_mode) snprintf(where, sizeof where, "$HUD__SEGMENT %02u", v.zone_number);
  else snprintf(where, sizeof where, "%s", v.world_name ? v.world_name : "");
  return uint32_t(snprintf(out, size, "%s | %s", where, v.game_mode_name ? v.game_mode_name : ""));
}

void MissionRender::render(const MissionView& view)
{
  // A skipped frame returns before any drawing and also before end_frame, so nothing at all is
  // submitted for it.
  if (_skip_frames > 0) {
    --_skip_frames;
    return;
  }
  // The pointer is set only for the length of this call and cleared at the end, so the view need
  // not outlive it and a late callback trips the assertions below.
  _view = &view;
  uint32_t w = 0, h = 0;
  window_size(&w, &h);
  draw_silhouette(view);
  _pipeline.render(view.camera, Viewport{0, 0, w, h}, this);
  if (_ends_frame) rhi::end_frame();
  _view = nullptr;
}

void MissionRender::draw_silhouette(const MissionView& view)
{
  // Without a target texture the silhouette pass is left out.
  if (view.player_shadow_rt == rhi::InvalidHandle) return;
  cam::Camera camera;
  camera.set_fov(85.0f);
  camera.set_clip_planes(0.01f, 1000.0f);
  const Vector3 p = view.player_position;
  // The camera stands 3 units straight above the ship and looks down at it. The z axis serves as
  // the up direction, because the y axis would be parallel to the view.
  camera.set_position(Vector3{p.x, p.y + 3.0f, p.z});
  camera.look_at(Vector3{0.0f, 0.0f, 1.0f}, p);
  const Matrix4 vp = camera.reversed_projection() * camera.get_view();
  viz3::Material::set_global_prop(FixedName("ViewProjection"), vp.m);

  rhi::RenderSceneDesc d;
  d.label = "silhouette";
  d.targets[0].texture = view.player_shadow_rt;
  for (float& c : d.targets[0].clear_color) c = 0.0f;
  d.depth_target = view.player_shadow_ds;
  d.depth_clear_value = rhi::default_depth_clear;
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  const uint32_t silhouette = calc_hash("silhouette");
  for (uint32_t i = 0; i < view.ship_node_count; ++i) {
    Node3D* node = view.ship_nodes[i];
    if (!node) continue;
    // The pass range is an index and a count into the node's _packets, so it is looked up after
    // the node has been prepared and used immediately. Empty slots in the node array are skipped.
    node->prepare_render();
    const viz3::PassRange* range = node->find_pass_range(silhouette);
    if (range && range->count) rhi::submit_packets(list, node->_packets.begin() + range->first, range->count);
  }
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
}

void MissionRender::prepare_frame()
{
  TASSERT_MSG(_view, "_view");
  const MissionView& v = *_view;
  const Vector3 p = v.player_position;
  // The ground height is asked for only with a player and a height function present; otherwise the
  // fog base is 0.
  const float ybase = v.has_player && v.height_at ? v.height_at(p.x, p.y, p.z) : 0.0f;
  viz3::Material::set_global_prop(FixedName("Fog_YBase"), &ybase);

  float centre[2];
  blur_center(v.horz_angle_ratio, v.vert_angle_ratio, centre);
  _pipeline.set_post_effect_prop("BlurCenter", centre);
  _pipeline.set_post_effect_value("BlurWidth", 5.5f);
  _pipeline.set_post_effect_value("BlurStrength", v.speed_ratio);
  uint32_t w = 0, h = 0;
  window_size(&w, &h);
  // The ship's position is in pixels and the effect gets it as a fraction of the window: x 960 in
  // a window 1920 wide gives 0.5.
  const float mask[2] = {_ship_screen_pos.x / float(w), _ship_screen_pos.y / float(h)};
  _pipeline.set_post_effect_prop("BlurmaskCenter", mask);
  _pipeline.set_post_effect_value("GrainOffset", 1.8f * v.render_time);
  // The index is checked against the lighting table before the next line takes a reference into
  // it.
  TASSERT_MSG(v.lighting_index < ParamDB.visual.lighting.count(), "i<_size");
  const lighting::ChromaOffset& co = ParamDB.visual.lighting[v.lighting_index].param.chroma_offset;
  const float chroma[4] = {co.red, co.green, co.blue, 0.0f};
  _pipeline.set_post_effect_prop("ChromaOffset", chroma);

  if (v.sky_mesh && v.camera) {
    // The sky's size follows the camera's far plane: a far plane of 1000 gives a scale of 880 and
    // lowers the sky by 220. The translation is applied after the scale, so the offset is not
    // scaled again, and it follows the camera only along z.
    const float s = 0.88f * ParamDB.base_camera.far_plane;
    Matrix4 m = Matrix4::scale_matrix(Vector3{s, s, s});
    m = Matrix4::translation_matrix(Vector3{0.0f, -0.25f * s, v.camera->position().z}) * m;
    v.sky_mesh->set_xform(m);
  }
}

void MissionRender::record_shading_lists(const rhi::Handle* lists, uint32_t n)
{
  TASSERT_MSG(n == 1, "packet_list.count() == 1");
  TASSERT_MSG(_view, "_view");
  cam::Camera* camera = _view->camera;
  // Both packet arrays are members, so they must be emptied first or the previous frame's packets
  // would be submitted again.
  _default_opaque.clear();
  _default_transparent.clear();
  // What the G-buffer holds is shaded already and would fail the strict depth test here: leaving it out
  // saves drawing every opaque mesh twice.
  VisualWorld3D::instance()->render(FixedName("default"), camera, &_default_opaque, &_default_transparent,
                                    calc_hash("gbuffer"));
  rhi::PacketList::begin(lists[0], 0, 0, 0, 0);
  // Opaque packets go first so that the transparent ones blend over finished surfaces.
  rhi::submit_packets(lists[0], _default_opaque.begin(), _default_opaque.count());
  rhi::submit_packets(lists[0], _default_transparent.begin(), _default_transparent.count());
  // The physics module has one switch for its debug drawing: either wish turns it on.
  PhysWorld& phys = PhysWorld::instance();
  phys.set_debug_draw(_phys_debug_lines || _phys_debug_world);
  if (phys.get_world()) phys.debug_draw(camera->get_view(), camera->reversed_projection(), lists[0]);
  rhi::destroy_packet_list(lists[0]);
}

void MissionRender::draw_game_stats(uint32_t w, uint32_t h)
{
  rhi::DbgDraw::use_small_font();
  char text[251];
  format_game_stats(text, sizeof text, _view->course, _view->time);
  // The box ends a tenth of the window height above the bottom edge. At a height of 1080 b is 972,
  // and the rectangle runs from 888 to 973.
  const int32_t b = int32_t(h) - int32_t(0.1f * float(h));
  rhi::DbgDraw::rect(int32_t(w) - 244, b - 84, int32_t(w), b + 1, dbg_colour(0.2f, 0.15f, 0.0f, 0.35f));
  rhi::DbgDraw::text_lines(int32_t(w) - 240, b - 80, dbg_colour(1.0f, 0.9f, 0.7f, 1.0f), "%s", text);
}

void MissionRender::draw_scene_times(uint32_t w)
{
  const gpu::PassTimer& t = rhi::scene_times();
  char text[gpu::PassTimer::MaxPasses * 48 + 64];
  size_t at = size_t(std::snprintf(text, sizeof text, "device ms by scene:"));
  double sum = 0.0;
  // snprintf returns the length it wanted, so at can pass the end of the buffer once text is cut.
  // The test in the loop and the one before the total keep sizeof text - at from underflowing.
  for (uint32_t i = 0; i < t.pass_count() && at < sizeof text; ++i) {
    const gpu::PassTimer::Pass& p = t.pass(i);
    sum += p.ms;
    at += size_t(std::snprintf(text + at, sizeof text - at, "\n  %-18s %7.2f", p.label[0] ? p.label : "(unnamed)", p.ms));
  }
  if (at < sizeof text) std::snprintf(text + at, sizeof text - at, "\n  %-18s %7.2f", "all", sum);
  rhi::DbgDraw::use_small_font();
  // The two extra lines are the heading and the total. Three passes make 5 lines of 13 pixels, and
  // the box reaches from 100 to 169.
  const int32_t x = int32_t(w) - 186, lines = int32_t(t.pass_count()) + 2;
  rhi::DbgDraw::rect(x - 4, 100, int32_t(w), 104 + 13 * lines, dbg_colour(0.0f, 0.0f, 0.0f, 0.35f));
  rhi::DbgDraw::text_lines(x, 102, dbg_colour(0.4f, 0.4f, 1.0f, 1.0f), "%s", text);
}

void MissionRender::draw_tonemap_curve(uint32_t h)
{
  const int32_t ih = int32_t(h);
  rhi::DbgDraw::rect(12, ih - 236, 236, ih - 12, dbg_colour(0.0f, 0.0f, 0.0f, 0.5f));
  const uint32_t frame = dbg_colour(0.7f, 0.7f, 0.8f, 1.0f);
  rhi::DbgDraw::line_2d(24, ih - 224, 224, ih - 224, frame);
  rhi::DbgDraw::line_2d(224, ih - 224, 224, ih - 24, frame);
  rhi::DbgDraw::line_2d(224, ih - 24, 24, ih - 24, frame);
  rhi::DbgDraw::line_2d(24, ih - 24, 24, ih - 224, frame);
  const lighting::Tonemap& t = ParamDB.visual.lighting[_pipeline.lighting_index()].param.tonemap;
  const uint32_t curve = dbg_colour(1.0f, 0.6f, 0.0f, 1.0f);
  // The plot maps input and output 0 to 1 onto a square of 200 pixels whose origin is its lower
  // left corner, (24, ih - 24). Screen y grows downward, so the curve's value is subtracted: an
  // output of 0.5 lies at ih - 124. The point for input 0 starts the 64 segments.
  int32_t px = 24, py = ih - 24 - int32_t(200.0f * lighting::tonemap(t, 0.0f));
  for (uint32_t i = 1; i <= 64; ++i) {
    const float x = float(i) / 64.0f;
    const int32_t nx = 24 + int32_t(200.0f * x), ny = ih - 24 - int32_t(200.0f * lighting::tonemap(t, x));
    rhi::DbgDraw::line_2d(px, py, nx, ny, curve);
    px = nx, py = ny;
  }
}

void MissionRender::record_overlay_lists(const rhi::Handle* lists, uint32_t n)
{
  TASSERT_MSG(n == 2, "packet_list.count() == 2");
  TASSERT_MSG(_view, "_view");
  const MissionView& v = *_view;

  // The developer overlay: executed after lists[0], so it lies on top of the 2-D layer.
  rhi::PacketList::begin(lists[1], 0, 0, 0, 0);
  draw_developer_overlay(v);
  // The displays called above only queue their shapes and text; this call records them into the
  // list, so it has to follow them and come before the list is closed.
  if (rhi::DbgDraw::inited()) rhi::DbgDraw::render(lists[1], v.camera->get_view(), v.camera->reversed_projection());
  rhi::destroy_packet_list(lists[1]);

  rhi::PacketList::begin(lists[0], 0, 0, 0, 0);
  Render2D& r = Render2D::instance();
  r.begin();
  record_layer_2d(r, v);
  // The 2-D drawing is gathered between begin and end, and end writes it into the open list, so
  // all of record_layer_2d must run between the two.
  r.end(lists[0], 0, 0, 0, 0);
  rhi::destroy_packet_list(lists[0]);
}

void MissionRender::draw_developer_overlay(const MissionView& v)
{
  uint32_t w = 0, h = 0;
  window_size(&w, &h);
  if (v.dashboard) {
    v.dashboard->draw();
    // These two displays are read from the dashboard's own toggles and not from flags in the view,
    // so without a dashboard they are not drawn.
    if (v.app && v.dashboard->find_item(calc_hash("profiler-stats")).is_on()) v.app->draw_profiler(10, 10);
    if (v.app && v.dashboard->find_item(calc_hash("engine-stats")).is_on()) v.app->draw_all_counters();
  }
  if (v.app && v.show_render_stats) v.app->draw_stat_counters();
  if (v.show_render_stats) draw_scene_times(w);
  if (v.show_game_stats) draw_game_stats(w, h);
  if (v.show_tonemap_curve) draw_tonemap_curve(h);
}

void MissionRender::record_layer_2d(Render2D& r, const MissionView& v)
{
  uint32_t w = 0, h = 0;
  window_size(&w, &h);
  if (v.draw_hud_labels) v.draw_hud_labels(v.camera, r);
  // The tutorial takes the place of the HUD, the menus and the watermark.
  if (v.tutorial_shown) {
    if (v.draw_tutorial) v.draw_tutorial(r);
  } else {
    // A fall of either kind or a pause counts as stopped. The HUD is drawn only while the mission
    // runs and none of them holds.
    const bool stopped = v.mission_hitfall || v.mission_outfall || v.mission_paused;
    if (v.mission_running && !stopped && v.draw_hud) v.draw_hud(r);
    if (v.hud_visible) {
      // The dimming rectangle and the menus share this opacity. A pause darkens the screen at once
      // with alpha 0.8, while a fall fades in and reaches 0.4 after 0.6 seconds.
      const float s = menu_opacity(v.mission_hitfall || v.mission_outfall, v.fall_time);
      if (stopped)
        r.draw_rect_v(Vector2{0.0f, 0.0f}, Vector2{float(w), float(h)}, 200, pack_color_2d(0.0f, 0.0f, 0.0f, 0.8f * s), true,
                      Alpha);
      if (v.draw_menus) v.draw_menus(r, s);
    }
  }
  if (_show_build_label && !v.hide_ui_hud && v.draw_build_label) v.draw_build_label(r);
  if (!v.tutorial_shown && !v.hide_watermark) {
    // Sizes follow the window height: at 1080 the line is 32.4 pixels high and the gap to the
    // edges 9.72, which puts its top at about 1038.
    const float m = 0.03f * float(h), g = 0.3f * m;
    char line[128];
    format_watermark(line, sizeof line, v);
    Render2D::TextOptions o;
    o.font = v.bold_font;
    o.layer = 10;
    o.valign = VAlignMiddle;
    o.color = pack_color_2d(0.8f, 0.8f, 1.0f, 0.6f);
    o.x = 0.0f;
    o.y = float(h) - m - g;
    // The box starts at x 0 and is narrower by the gap, so right-aligned text ends that far from
    // the window's edge.
    o.box_width = float(w) - g;
    o.box_height = m;
    o.halign = HAlignRight;
    r.draw_text_fmt(o, "%s", line);
    // The same options are reused for the left-hand text: font, layer, height and vertical place
    // carry over, and only the colour, x, width and alignment change.
    o.color = pack_color_2d(0.8f, 0.8f, 1.0f, 0.3f);
    o.x = g;
    o.box_width = float(w);
    o.halign = HAlignLeft;
    r.draw_text_fmt(o, "$MENU__TITLE %s build#%u", "", v.build_number);
  }
}

} // namespace qw
