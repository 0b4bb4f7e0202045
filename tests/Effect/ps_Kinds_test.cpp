// The eight effect kinds and their 43 presets as the content ships them: registration, independence of
// presets of the same name, and every preset run for five seconds and drawn through the visual world
// with the content's generated particle images.
#include "Effect/ps_Kinds.h"

#include <cmath>
#include <string>

#include "Core/core_Hash.h"
#include "Effect/ps_Manager.h"
#include "tests/Effect/ps_SystemFixture.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "tools/qwpack/qwpack_Recipes.h"

namespace pskinds {

// A record built by the content build's own recipe from the content's source.
void kinds_add_built(pack::PackageWriter& w, const char* class_name, const char* name, const char* source)
{
  const qwpack::RecipeKind* k = qwpack::find_recipe_kind(class_name);
  ASSERT_NE(k, nullptr) << class_name;
  qwpack::RecipeInput in;
  in.class_name = class_name;
  in.name = name;
  in.source_path = source;
  in.source_name = source;
  in.source = support::content_file(source);
  ASSERT_FALSE(in.source.empty()) << source;
  qwpack::RecipeOutput out;
  ASSERT_TRUE(k->build(in, &out)) << out.error;
  w.add(class_name, name, out.payload, out.version);
}

bool kinds_finite(const ps::Particle& p)
{
  const float v[] = {p._pos.x, p._pos.y, p._pos.z, p._color.r, p._color.g, p._color.b, p._color.a, p._size.x,
                     p._size.y, p._vel.x, p._vel.y, p._vel.z, p._rotation, p._scale.x, p._scale.y, p._frame};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

class Kinds : public pstest::ParticleCase {
protected:
  void SetUp() override
  {
    pstest::ParticleCase::SetUp();
    static bool loaded = false;
    if (!loaded) {
      pack::PackageWriter w;
      kinds_add_built(w, "Texture3", "fx-smoke", "packages/QW-Effects/fx-smoke.texgen");
      kinds_add_built(w, "Texture3", "fx-page", "packages/QW-Effects/fx-page.texgen");
      kinds_add_built(w, "TextureAtlas3", "fx", "packages/QW-Effects/fx.atlas");
      std::vector<uint8_t> bytes = w.bytes();
      InMemStream s(bytes.data(), uint32_t(bytes.size()));
      ASSERT_TRUE(ResourceCache::instance().load_package_once(s, "EffectsTest"));
      loaded = true;
    }
    // The presets where the archive file system finds them when no archive is mounted.
    uint32_t n = 0;
    const ps::KindPresets* kinds = ps::kind_presets(&n);
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t i = 0; i < kinds[k].preset_count; ++i) {
        const std::string rel = std::string("config/fx/") + kinds[k].kind + "--" + kinds[k].presets[i] + ".tc";
        const std::string text = support::content_file("data/" + rel);
        ASSERT_FALSE(text.empty()) << rel;
        tmp.write(rel, text);
      }
    support::CaptureLog quiet(5);
    qw::register_effects();
    _m = ps::Manager::instance();
  }

  ps::Manager* _m = nullptr;
};

} // namespace pskinds

using namespace pskinds;

// A second registration adds no class and refuses every preset once, with the manager's message.
TEST_F(Kinds, RegisteringTwiceKeepsOneClassPerKindAndRefusesEachPreset)
{
  uint32_t n = 0;
  const ps::KindPresets* kinds = ps::kind_presets(&n);
  ASSERT_EQ(n, 8u);
  uint32_t presets = 0;
  for (uint32_t k = 0; k < n; ++k) {
    presets += kinds[k].preset_count;
    const ps::Manager::ClassRecord* r = _m->find_class(calc_hash(kinds[k].kind));
    ASSERT_NE(r, nullptr) << kinds[k].kind;
    EXPECT_EQ(r->factory, kinds[k].factory);
    for (uint32_t i = 0; i < kinds[k].preset_count; ++i)
      EXPECT_NE(_m->find_subclass(r->key, calc_hash(kinds[k].presets[i])), nullptr) << kinds[k].kind << "--" << kinds[k].presets[i];
  }
  EXPECT_EQ(presets, 43u);
  const uint32_t classes = _m->class_count();
  support::CaptureLog log(5);
  qw::register_effects();
  EXPECT_EQ(_m->class_count(), classes);
  EXPECT_EQ(log.count("class registered"), 0u);
  EXPECT_EQ(log.count(LogLevel::Error), 43u);
  EXPECT_EQ(log.count("already registered, ignoring"), 43u);
  EXPECT_TRUE(log.contains("subclass \"portal-rays\" of class \"Energy\" already registered, ignoring"));
}

// "dark" and "default" exist in several kinds; each kind's entry has its own description, and a spawn
// of one kind's preset gives a system of that kind.
TEST_F(Kinds, PresetsOfTheSameNameInDifferentKindsAreSeparate)
{
  struct Row {
    const char* kind;
    const char* preset;
    const char* emitter;
  };
  const Row rows[] = {{"Air", "dark", "area_emitter"},         {"Energy", "dark", "omni_emitter"},
                      {"Air", "default", "area_emitter"},      {"Energy", "default", "omni_emitter"},
                      {"Proximity", "default", "cone_emitter"}};
  for (const Row& r : rows) {
    const ps::Manager::Subclass* s = _m->find_subclass(calc_hash(r.kind), calc_hash(r.preset));
    ASSERT_NE(s, nullptr) << r.kind << "--" << r.preset;
    EXPECT_NE(s->tree->get_node("/particle_system")->find_child(r.emitter), nullptr) << r.kind << "--" << r.preset;
    ps::System* sys = _m->spawn(calc_hash(r.kind), calc_hash(r.preset), Matrix4());
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->_class_key, calc_hash(r.kind));
    EXPECT_NE(sys->material(), nullptr);
  }
  EXPECT_NE(_m->find_subclass(calc_hash("Air"), calc_hash("dark")), _m->find_subclass(calc_hash("Energy"), calc_hash("dark")));
  EXPECT_EQ(_m->find_subclass(calc_hash("Proximity"), calc_hash("dark")), nullptr);
}

// Straight from a factory a system has no material and draws nothing, whatever its kind.
TEST_F(Kinds, AFreshSystemDrawsNothing)
{
  uint32_t n = 0;
  const ps::KindPresets* kinds = ps::kind_presets(&n);
  Array<rhi::RenderPacket> opaque(&mem::tmp_mem()), transparent(&mem::tmp_mem());
  for (uint32_t k = 0; k < n; ++k) {
    ps::System* s = kinds[k].factory();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->material(), nullptr);
    EXPECT_EQ(s->Node3D::priority(), 9800);
    s->add_dynamic_packets(FixedName("default"), &opaque, &transparent);
    EXPECT_EQ(opaque.count() + transparent.count(), 0u) << kinds[k].kind;
    delete s;
  }
}

// Every preset spawns, runs five seconds at 60 Hz without a non-finite value and within its particle
// budget, and, a quarter of a second or two and a half seconds in, puts pixels on the frame.
TEST_F(Kinds, EveryPresetRunsAndDraws)
{
  support::WorldFrame frame(64);
  _camera.set_position(Vector3{0, 3, -5});
  _camera.look_at(Vector3{0, 0, 2});
  uint32_t n = 0;
  const ps::KindPresets* kinds = ps::kind_presets(&n);
  for (uint32_t k = 0; k < n; ++k)
    for (uint32_t i = 0; i < kinds[k].preset_count; ++i) {
      const std::string name = std::string(kinds[k].kind) + "--" + kinds[k].presets[i];
      SCOPED_TRACE(name);
      ps::System* s = _m->spawn(calc_hash(kinds[k].kind), calc_hash(kinds[k].presets[i]), Matrix4());
      ASSERT_NE(s, nullptr);
      const ps::Manager::Subclass* sub = _m->find_subclass(calc_hash(kinds[k].kind), calc_hash(kinds[k].presets[i]));
      const uint32_t budget = uint32_t(sub->tree->get_attribute("/particle_system.max_particle_count")->get_number());
      _scene->add(s);
      s->set_active(true, 86400000);
      uint32_t most = 0, drawn = 0;
      for (int f = 1; f <= 300; ++f) {
        s->update_ms(1000.0f / 60.0f);
        const uint32_t live = s->particle_count();
        most = std::max(most, live);
        ASSERT_LE(live, budget) << "frame " << f;
        const ps::Particle* p = s->particle_memory()->particles();
        for (uint32_t j = 0; j < live; ++j) ASSERT_TRUE(kinds_finite(p[j])) << "frame " << f << " particle " << j;
        // Bursts show early, the slow ambient kinds once their motes have faded in.
        if (f == 15 || f == 150) {
          const gpu::test::Image img = frame.draw(_camera);
          uint32_t lit = 0;
          for (uint32_t y = 0; y < img.height; ++y)
            for (uint32_t x = 0; x < img.width; ++x) {
              const uint32_t c = img.at(x, y);
              lit += ((c >> 16 & 0xFF) > 4 || (c >> 8 & 0xFF) > 4 || (c & 0xFF) > 4);
            }
          drawn += lit;
        }
      }
      EXPECT_GT(most, 0u);
      EXPECT_GT(drawn, 0u) << "nothing drawn";
      // Dying, then died out: its block goes back and the pool gets it again.
      s->set_active(false, 0);
      for (int f = 0; f < 600 && s->state(); ++f) s->update_ms(1000.0f / 60.0f);
      EXPECT_EQ(s->state(), 0u);
      _m->update(0.016f);
      EXPECT_EQ(s->scenes().count(), 0u);
    }
}

// The busiest scene the heap is sized for, every preset live twice at once, stays under the start-up
// file's "particle_mem_size".
TEST_F(Kinds, BusiestSceneFitsTheConfiguredHeap)
{
  DataTree app;
  pstest::parse_text(support::content_file("Quillwind-app.tc"), app);
  const DataNode* modules = app.get_node("/config/module");
  ASSERT_NE(modules, nullptr);
  const DataNode* world = modules->find_child("v3.VisualWorld3D");
  ASSERT_NE(world, nullptr);
  const uint32_t size = uint32_t(world->find_attribute("particle_mem_size")->get_number());
  DataTree dev;
  pstest::parse_text(support::content_file("Quillwind-app-dev.tc"), dev);
  ASSERT_NE(dev.get_node("/config/module"), nullptr);
  ASSERT_NE(dev.get_node("/config/module")->find_child("v3.VisualWorld3D"), nullptr);
  EXPECT_EQ(uint32_t(dev.get_node("/config/module")->find_child("v3.VisualWorld3D")->find_attribute("particle_mem_size")->get_number()),
            size);

  ps::set_mem_size(size);
  std::vector<ps::System*> live;
  uint32_t n = 0;
  const ps::KindPresets* kinds = ps::kind_presets(&n);
  for (int copy = 0; copy < 2; ++copy)
    for (uint32_t k = 0; k < n; ++k)
      for (uint32_t i = 0; i < kinds[k].preset_count; ++i) {
        ps::System* s = _m->spawn(calc_hash(kinds[k].kind), calc_hash(kinds[k].presets[i]), Matrix4());
        ASSERT_NE(s, nullptr);
        s->set_active(true, 86400000);
        live.push_back(s);
      }
  for (int f = 0; f < 120; ++f)
    for (ps::System* s : live) s->update_ms(1000.0f / 60.0f);
  const uint32_t high = ps::particle_mem_high_water();
  EXPECT_GT(high, 0u);
  EXPECT_LT(high, size);
  for (ps::System* s : live) {
    s->set_active(false, 0);
    for (int f = 0; f < 600 && s->state(); ++f) s->update_ms(1000.0f / 60.0f);
  }
  _m->update(0.016f);
  ps::set_mem_size(4u << 20);
}
