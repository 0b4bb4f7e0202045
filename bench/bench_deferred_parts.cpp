// A frame of the deferred entity parts: 1 000 decals (projector update, view-space matrices and inverse,
// eight constants, one packet each) and 1 000 omni lights (camera-facing basis, four constants, one
// packet each) recorded by Decal::update + Decal::draw_all + OmniLight::draw_all, against a plain loop
// over arrays computing the same matrices with glm, storing the same constant floats and submitting the
// same packets with rhi::submit_packet, in one run. Only the recording is timed; each frame is replayed
// into a 64 x 64 back buffer outside the timing. Run with SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "App/Game/qw_EntityPart_Decal.h"
#include "App/Game/qw_EntityPart_OmniLight.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Game/g_Entity.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureImage.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_GameParts.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "visual3d/cam_Camera.h"

namespace {

using Decal = qw::EntityPart::Decal;
using OmniLight = qw::EntityPart::OmniLight;
constexpr uint32_t PartsEach = 1000;

// The scene both benchmarks share: the engine run draws these parts, and the plain loop copies
// their values and submits their packets. Building it is part of construction, so it must be
// complete before a timed loop starts.
struct DeferredWorld {
  support::PartsWorld world;
  cam::Camera camera;
  rhi::Handle depth = rhi::InvalidHandle, image = rhi::InvalidHandle;
  std::vector<game::Handle> decals, lights;

  DeferredWorld()
  {
    support::enter_play_folder("bench-deferred");
    rhi::request_resize(64, 64, false);
    support::end_frame_with_screenshot();
    support::install_content_shaders({"gbuffer.slh", "rp-decal.vs.sl", "rp-decal.fs.sl", "rp-omni-light.vs.sl",
                                      "rp-omni-light.fs.sl"});
    // A constructor has no benchmark state to report an error through, so a material that fails to
    // register ends the process.
    if (!support::register_material_text(support::content_file("materials/rp.decal.tc"), "rp.decal") ||
        !support::register_material_text(support::content_file("materials/rp.omni-light.tc"), "rp.omni-light"))
      std::abort();
    // Sixteen 32-bit texels fill the 4 x 4 texture exactly. The description only points at them,
    // so the vector must still exist when the textures are created.
    std::vector<uint32_t> px(16, 0xFF808080u);
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = d.height = 4;
    d.data[0] = px.data();
    depth = rhi::create_texture(d);
    image = rhi::create_texture(d);
    // One small texture serves as input for both part classes. Its contents do not affect the
    // figures, since only recording is timed.
    Decal::set_gbuffer(depth);
    OmniLight::set_depth(depth);
    world.start({Decal::get_part_class(), OmniLight::get_part_class()});
    support::CaptureLog quiet;
    // The returned type name is what the spawns below use, and the id "it" is what find_part looks
    // up on each spawned entity.
    const std::string decal_type = world.add_type(R"(part { type = "qw.Decal" ; id = "it" ; width = 3 ; height = 2 })");
    const std::string light_type = world.add_type(R"(part { type = "qw.OmniLight" ; id = "it" ; radius = 4 })");
    rhi::TextureImage ti;
    ti.assign(image, 0.0f, 0.0f, 1.0f, 1.0f, false);
    for (uint32_t i = 0; i < PartsEach; ++i) {
      // Lays the entities out in rows of 40, with x from -20 to 19 and z from 5 to 53. The integer
      // division picks the row: i = 85 gives x = -15 and z = 9.
      const Matrix4 at = Matrix4::translation_matrix(Vector3(float(i % 40) - 20.0f, 0.0f, float(i / 40) * 2.0f + 5.0f));
      game::Handle e = game::InvalidHandle, p = game::InvalidHandle;
      game::Entity::spawn(&e, FixedName(decal_type.c_str()), at);
      game::Entity::find_part(&p, e, FixedName("it"));
      Decal::set_image(p, ti);
      // Every second decal gets an explicit direction, so the frame mixes decals with and without
      // one.
      if (i % 2) Decal::set_direction(p, 0.0f, -1.0f, 0.0f);
      decals.push_back(p);
      // The light sits one unit above the decal with the same index.
      game::Entity::spawn(&e, FixedName(light_type.c_str()), at * Matrix4::translation_matrix(Vector3(0, 1, 0)));
      game::Entity::find_part(&p, e, FixedName("it"));
      lights.push_back(p);
    }
    camera.set_fov(60.0f);
    camera.set_clip_planes(0.5f, 500.0f);
    // Placed behind and above the grid, looking along it, with the rows ahead of the camera.
    camera.set_position(Vector3{0, 10, -20});
    camera.look_at(Vector3{0, 0, 20});
  }
};

DeferredWorld& deferred_world()
{
  // Constructed by whichever benchmark asks first, then kept until the process ends. Handles and
  // packet pointers taken from it rely on that lifetime.
  static DeferredWorld w;
  return w;
}

// Runs the same frame around either recorder, so list creation and closing cost both sides alike
// and only record differs. The scene is submitted while its list is still empty; recording
// follows, and both are closed before the frame ends.
template <class Record>
void run_frames(benchmark::State& state, Record record)
{
  uint32_t packets = 0;
  for (auto _ : state) {
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::RenderSceneDesc d;
    rhi::create_packet_lists(&scene, d, 1, &list);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    record(list);
    // Must be read before the list is destroyed, since the list is looked up by its handle. The
    // counter reports the last frame's value.
    packets = rhi::find_packet_list(list)->packet_count;
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    state.PauseTiming();
    rhi::end_frame();
    state.ResumeTiming();
  }
  state.counters["packets"] = double(packets);
  // The rate divides iterations * 1e-6 by the elapsed seconds, and the inversion turns that into
  // microseconds per frame: 1000 frames in 0.5 s give 0.002, inverted to 500.
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DeferredParts(benchmark::State& state)
{
  DeferredWorld& w = deferred_world();
  run_frames(state, [&](rhi::Handle list) {
    // A zero step runs the decals' update work without letting time pass.
    Decal::get_part_class()->update(0.0f);
    Decal::draw_all(list, 64, 64, 64, 64, &w.camera);
    OmniLight::draw_all(list, 64, 64, 64, 64, &w.camera);
  });
}
BENCHMARK(BM_DeferredParts)->Unit(benchmark::kMicrosecond);

// The peer: what each part holds as plain arrays, the same matrices with glm, the constants into a
// plain float block per object, the same packets submitted.
struct PlainDecal {
  glm::vec3 position, direction, up;
  glm::vec3 size;
  bool directed;
  const rhi::RenderPacket* packet;
  // 63 floats: three scalars, three 4 x 4 matrices and four vectors, filled in that order by the
  // timed loop.
  float constants[2 + 1 + 16 * 3 + 4 * 3];
};
struct PlainLight {
  glm::vec3 position;
  float radius, radius_d;
  glm::vec4 color;
  const rhi::RenderPacket* packet;
  float constants[2 + 16];
};

// make_mat4 reads the 16 floats column by column, so the transpose is what turns a row-ordered
// matrix into glm's layout: m.m[1] ends up in column 1, row 0.
glm::mat4 to_glm(const Matrix4& m) { return glm::transpose(glm::make_mat4(m.m)); }

// Builds a rotation whose third column is dir, with up only steering the roll. It need not be
// perpendicular to dir, because y is derived again from z and x. A dir of (0, 0, 1) with up (0, 1,
// 0) gives the identity.
glm::mat4 basis(glm::vec3 dir, glm::vec3 up)
{
  const glm::vec3 z = glm::normalize(dir), x = glm::normalize(glm::cross(up, z)), y = glm::normalize(glm::cross(z, x));
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(x, 0), m[1] = glm::vec4(y, 0), m[2] = glm::vec4(z, 0);
  return m;
}

void BM_PlainLoop(benchmark::State& state)
{
  DeferredWorld& w = deferred_world();
  std::vector<PlainDecal> decals;
  std::vector<PlainLight> lights;
  // The values are copied once, before timing, so the timed loop reads flat arrays instead of part
  // instances. The packets are not copied: the pointers refer to those inside the live parts.
  for (game::Handle h : w.decals) {
    qw::DecalPart_inst* p = Decal::instance(h);
    const Matrix4& n = p->_node.get_world_xform();
    PlainDecal d{};
    d.position = glm::vec3(n.translation().x, n.translation().y, n.translation().z);
    d.direction = glm::vec3(p->_direction.x, p->_direction.y, p->_direction.z);
    d.up = glm::vec3(0, 1, 0);
    d.size = glm::vec3(p->_desc->width, p->_desc->height, p->_desc->thickness);
    d.directed = p->_flags & qw::DecalPart_inst::DirectionSet;
    d.packet = &p->_renderable.get_packet();
    decals.push_back(d);
  }
  for (game::Handle h : w.lights) {
    qw::OmniLightPart_inst* p = OmniLight::instance(h);
    const Vector3 t = p->_node.get_world_xform().translation();
    // Initialised by position, so the order must match the fields of PlainLight. A radius of 4
    // gives a radius_d of about 0.00267.
    lights.push_back({glm::vec3(t.x, t.y, t.z), p->_radius, p->_desc->radius / 1500.0f,
                      glm::vec4(p->_color[0], p->_color[1], p->_color[2], p->_color[3]), &p->_renderable.get_packet(), {}});
  }
  float shared[16 * 2 + 2];
  run_frames(state, [&](rhi::Handle list) {
    const glm::mat4 view = to_glm(w.camera.get_view()), proj = to_glm(w.camera.projection());
    const glm::mat4 vp = proj * view;
    std::memcpy(shared, glm::value_ptr(view), 64);
    std::memcpy(shared + 16, glm::value_ptr(vp), 64);
    shared[32] = shared[33] = 1.0f;
    for (PlainDecal& d : decals) {
      // Moves the centre half the thickness along the direction, so the volume starts at the
      // decal's position. The product below applies right to left: scale, rotate, then translate.
      const glm::vec3 c = d.position + d.direction * (d.size.z * 0.5f);
      const glm::mat4 projector = glm::translate(glm::mat4(1.0f), c) *
                                  basis(d.direction, d.directed ? glm::vec3(0, 1, 0) : d.up) * glm::scale(glm::mat4(1.0f), d.size);
      const glm::mat4 wv = view * projector, wvp = proj * wv, inv = glm::inverse(wv);
      float* k = d.constants;
      k[0] = k[1] = 1.0f, k[2] = 1.3f / 4.0f;
      // Each copy of 64 bytes is 16 floats, so the matrices start at 3, 19 and 35, and the last
      // twelve floats fill 51 to 62, the end of the block.
      std::memcpy(k + 3, glm::value_ptr(wv), 64);
      std::memcpy(k + 19, glm::value_ptr(wvp), 64);
      std::memcpy(k + 35, glm::value_ptr(inv), 64);
      for (int i = 0; i < 12; ++i) k[51 + i] = 1.0f;
      // The constants stay in the decal's own block. The packet is the one the part already holds,
      // so computing and storing them is matched as work, not fed into the draw.
      rhi::submit_packet(list, *d.packet);
    }
    const glm::vec3 fwd(w.camera.dir().x, w.camera.dir().y, w.camera.dir().z), up(w.camera.up().x, w.camera.up().y, w.camera.up().z);
    for (PlainLight& l : lights) {
      // The basis is rebuilt for each light although all of them face the same camera. Only the
      // translation column differs.
      glm::mat4 world = basis(fwd, up);
      world[3] = glm::vec4(l.position, 1.0f);
      std::memcpy(l.constants + 2, glm::value_ptr(world), 64);
      l.constants[0] = l.radius, l.constants[1] = l.radius_d;
      // The clamped colour is not stored. Handing it to DoNotOptimize keeps the compiler from
      // dropping the clamp.
      benchmark::DoNotOptimize(glm::clamp(l.color, glm::vec4(0.0f), glm::vec4(1.0f)));
      rhi::submit_packet(list, *l.packet);
    }
    benchmark::DoNotOptimize(shared);
    benchmark::DoNotOptimize(decals.data());
    benchmark::DoNotOptimize(lights.data());
  });
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

} // namespace
