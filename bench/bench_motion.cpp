// Motion trees on 100 characters of 60 bones: a directional blend of four clips under a transition from
// a frozen pose, updated, evaluated and mixed into skeletal meshes every frame, against a plain loop that
// advances the same channel sets and blends the same poses by nlerp. Items are characters: microseconds
// per character = 1e6 / items per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/io_MemStream.h"
#include "animation/ani_Clip.h"
#include "animation/ani_Motion.h"
#include "animation/ani_MotionMixer.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_PackageWriter.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace {

constexpr int MotionChars = 100;
constexpr int MotionBones = 60; // the last is the motive bone
constexpr int MotionKeys = 31;  // over one second
constexpr float MotionStep = 1.0f / 60.0f;
const char* const MotionClipNames[4] = {"bench-fwd", "bench-back", "bench-left", "bench-right"};

std::string motion_bone_name(int i) { return "bone" + std::to_string(i); }

pack::MeshSkeletonDesc motion_bench_skeleton()
{
  pack::MeshSkeletonDesc d;
  for (int i = 0; i < MotionBones; ++i) {
    pack::MeshSkeletonBone b;
    b.name = motion_bone_name(i);
    b.node_name = b.name;
    b.parent = i == MotionBones - 1 ? -1 : (i ? (i - 1) / 2 : -1);
    b.rest = Matrix4::translation_matrix(Vector3{0.0f, 0.5f, 0.0f});
    d.bones.push_back(b);
  }
  return d;
}

// Every bone swings about an axis of its own; the motive bone travels 2 units per second.
pack::Animation2 motion_bench_clip(int clip)
{
  pack::Animation2 c;
  c.channel_layout = 2;
  for (int i = 0; i < MotionBones; ++i) {
    c.names.push_back(motion_bone_name(i));
    pack::Animation2::Node n;
    n.name_index = uint32_t(i);
    n.set.names = {"pos", "rot"};
    pack::AnimationChannel pos, rot;
    pos.data_type = 3;
    rot.data_type = 4;
    rot.interp_type = 2;
    for (int k = 0; k < MotionKeys; ++k) {
      float t = float(k) / float(MotionKeys - 1);
      float a = 0.6f * std::sin(6.2831853f * t + 0.3f * float(i) + float(clip));
      Vector3 axis = Vector3{float(i % 3 == 0), float(i % 3 == 1), float(i % 3 == 2)};
      if (i == MotionBones - 1) {
        pos.keys.push_back({3, t, {0, 0, 2.0f * t, 0}, 0});
        a = 0.0f;
      } else {
        pos.keys.push_back({3, t, {0, 0.5f, 0, 0}, 0});
      }
      float s = std::sin(a / 2);
      rot.keys.push_back({77, t, {axis.x * s, axis.y * s, axis.z * s, std::cos(a / 2)}, 0});
    }
    n.set.channels = {{pos, 0}, {rot, 1}};
    c.nodes.push_back(n);
  }
  c.motive_node = MotionBones - 1;
  return c;
}

struct MotionBenchChar {
  MeshSkeletonInst obj;
  viz3::SkeletalMesh mesh;
  ani2::Motion motion;
  ani2::MotionMixer mixer;
  ani2::Pose pose;
  // The peer's own states: one channel-set state per clip and bone, and the frozen pose.
  std::vector<ani2::ChannelSet::State> plain_state;
  ani2::Pose plain_frozen;
  ani2::Pose plain_pose;
  float plain_time = 0.0f;
};

struct MotionBenchWorld {
  MeshSkeleton skeleton{"bench-skeleton"};
  const ani2::Clip* clips[4] = {};
  float clip_speed[4] = {};
  std::vector<std::unique_ptr<MotionBenchChar>> chars;

  MotionBenchWorld()
  {
    ani2::Clip::register_class();
    pack::PackageWriter w;
    for (int c = 0; c < 4; ++c)
      w.add(ani2::Clip::ClassName, MotionClipNames[c], pack::write_Animation2(motion_bench_clip(c)),
            pack::Animation2Version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream ps(bytes.data(), uint32_t(bytes.size()));
    ResourceCache::instance().load_package_stream(ps, "BenchMotion");
    for (int c = 0; c < 4; ++c)
      clips[c] = static_cast<const ani2::Clip*>(HandleTable::global().get(ani2::Clip::find_handle(MotionClipNames[c])));

    std::string rec = pack::write_MeshSkeleton(motion_bench_skeleton());
    ResourceHeader h;
    h.record_size = uint32_t(rec.size()) + 16;
    h.version = MeshSkeleton::Version;
    h.unpacked_size = uint32_t(rec.size());
    std::vector<uint8_t> sk(ResourceHeader::Size);
    h.write(sk.data());
    sk.insert(sk.end(), rec.begin(), rec.end());
    InMemStream ss(sk.data(), uint32_t(sk.size()));
    skeleton.load(ss);

    for (int i = 0; i < MotionChars; ++i) {
      auto ch = std::make_unique<MotionBenchChar>();
      ch->obj.bind(&skeleton);
      ch->mesh.set_skeleton(&ch->obj);
      ch->mesh.get_rest_pose(ch->pose);
      build_tree(*ch, float(i) * 0.01f);
      ch->mixer.set_target(&ch->mesh, &ch->pose);
      ch->mixer.add_source(ani2::blendOverride, &ch->motion);
      build_plain(*ch);
      chars.push_back(std::move(ch));
    }
  }

  // A clip played a little, frozen, and a transition to the directional blend that lasts the whole run.
  void build_tree(MotionBenchChar& ch, float offset)
  {
    ani2::Motion& m = ch.motion;
    m.start(&ch.obj);
    m.add_animation(MotionClipNames[0], true, 1.0f);
    m.update(0.2f + offset, {}, nullptr);
    ani2::Motion::Node* frozen = m.freeze();
    ani2::Motion::Node* dir = m.add_directional_blend_xz();
    for (int c = 0; c < 4; ++c) {
      ani2::Motion::Node* n = m.add_animation(MotionClipNames[c], true, 1.0f);
      m.link(dir, n, 1.0f);
      clip_speed[c] = n->ani_speed();
    }
    ani2::Motion::Node* t = m.add_transition(1.0e6f);
    m.link(t, frozen, 1.0f);
    m.link(t, dir, 1.0f);
    ani2::copy_pose(frozen->pose(), &ch.plain_frozen);
  }

  void build_plain(MotionBenchChar& ch)
  {
    ch.plain_state.resize(4 * MotionBones);
    for (int c = 0; c < 4; ++c)
      for (int b = 0; b < MotionBones; ++b) clips[c]->node(uint32_t(b)).begin(&ch.plain_state[c * MotionBones + b]);
    ch.plain_pose.resize(MotionBones);
  }
};

MotionBenchWorld& motion_world()
{
  static MotionBenchWorld w;
  return w;
}

// The displacement of frame f: a slow circle, so the directional blend changes its pair of clips.
Vector3 motion_displacement(int64_t f)
{
  float a = 0.01f * float(f);
  return Vector3{std::sin(a), 0.0f, std::cos(a)} * (2.0f * MotionStep);
}

// Every character once per iteration, each frame moving along the circle; per_char does the work.
template <class PerChar>
void motion_bench_frames(benchmark::State& state, PerChar per_char)
{
  MotionBenchWorld& w = motion_world();
  int64_t frame = 0;
  for (auto _ : state) {
    Vector3 d = motion_displacement(frame++);
    for (auto& ch : w.chars) per_char(w, *ch, d);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * MotionChars);
}

void BM_MotionTreeUpdate(benchmark::State& state)
{
  motion_bench_frames(state, [](MotionBenchWorld&, MotionBenchChar& ch, const Vector3& d) {
    Vector3 delta;
    ch.motion.update(MotionStep, d, &delta);
    benchmark::DoNotOptimize(delta);
  });
}

void BM_MotionTreeUpdateEvaluate(benchmark::State& state)
{
  motion_bench_frames(state, [](MotionBenchWorld&, MotionBenchChar& ch, const Vector3& d) {
    ch.motion.update(MotionStep, d, nullptr);
    benchmark::DoNotOptimize(ch.motion.evaluate_root());
  });
}

void BM_MotionTreeUpdateEvaluateMix(benchmark::State& state)
{
  motion_bench_frames(state, [](MotionBenchWorld&, MotionBenchChar& ch, const Vector3& d) {
    ch.motion.update(MotionStep, d, nullptr);
    ch.mixer.set_weight(0, 1.0f);
  });
}

Quaternion motion_plain_nlerp(const Quaternion& a, Quaternion b, float x)
{
  if (a.dot(b) <= 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  Quaternion r{a.x + (b.x - a.x) * x, a.y + (b.y - a.y) * x, a.z + (b.z - a.z) * x, a.w + (b.w - a.w) * x};
  float len = std::sqrt(r.dot(r));
  return len > 1e-6f ? Quaternion{r.x / len, r.y / len, r.z / len, r.w / len} : r;
}

// The same work without the tree: advance every clip by distance over its speed (wrapping as a looped
// clip does), sample the two clips of the direction, blend them, blend the frozen pose in.
void motion_plain_frame(MotionBenchWorld& w, MotionBenchChar& ch, const Vector3& d)
{
  float len = std::sqrt(d.x * d.x + d.z * d.z);
  float nx = std::fabs(d.x) / len, nz = std::fabs(d.z) / len;
  float dir_blend = nx / (nx + nz);
  int dz = d.z <= 0.0f ? 1 : 0, dx = d.x < 0.0f ? 2 : 3;
  // The four clips have one length and one travel speed, so they share one clip time.
  float step = len / w.clip_speed[0];
  float duration = w.clips[0]->get_duration();
  bool wrap = ch.plain_time + step > duration;
  float advance = wrap ? ch.plain_time + step - duration : step;
  ch.plain_time = wrap ? advance : ch.plain_time + step;
  for (int c = 0; c < 4; ++c) {
    const ani2::Clip& clip = *w.clips[c];
    for (int b = 0; b < MotionBones; ++b) {
      ani2::ChannelSet::State& st = ch.plain_state[c * MotionBones + b];
      if (wrap) clip.node(uint32_t(b)).begin(&st);
      clip.node(uint32_t(b)).advance(advance, &st);
    }
  }
  const float x = MotionStep * 1e-6f;
  for (int b = 0; b < MotionBones; ++b) {
    const ani2::ChannelSet& sa = w.clips[dz]->node(uint32_t(b));
    const ani2::ChannelSet& sb = w.clips[dx]->node(uint32_t(b));
    const ani2::ChannelSet::State& ta = ch.plain_state[dz * MotionBones + b];
    const ani2::ChannelSet::State& tb = ch.plain_state[dx * MotionBones + b];
    Quaternion q = motion_plain_nlerp(ani2::Clip::eval_rotation(sa, ta, 2), ani2::Clip::eval_rotation(sb, tb, 2), dir_blend);
    Vector3 pa = ani2::Clip::eval_position(sa, ta, 2), pb = ani2::Clip::eval_position(sb, tb, 2);
    Vector3 p = pa + (pb - pa) * dir_blend;
    const Quaternion& fq = ch.plain_frozen.rotation(uint32_t(b));
    const Vector3& fp = ch.plain_frozen.translation(uint32_t(b));
    ch.plain_pose.set_part(uint32_t(b), motion_plain_nlerp(fq, q, x), fp + (p - fp) * x);
  }
}

void BM_PlainSampleBlend(benchmark::State& state)
{
  motion_bench_frames(state, [](MotionBenchWorld& w, MotionBenchChar& ch, const Vector3& d) {
    motion_plain_frame(w, ch, d);
    benchmark::DoNotOptimize(ch.plain_pose.rotations());
  });
}

void BM_PlainSampleBlendSetPose(benchmark::State& state)
{
  motion_bench_frames(state, [](MotionBenchWorld& w, MotionBenchChar& ch, const Vector3& d) {
    motion_plain_frame(w, ch, d);
    ch.mesh.set_pose(ch.plain_pose);
  });
}

} // namespace

BENCHMARK(BM_MotionTreeUpdate);
BENCHMARK(BM_MotionTreeUpdateEvaluate);
BENCHMARK(BM_PlainSampleBlend);
BENCHMARK(BM_MotionTreeUpdateEvaluateMix);
BENCHMARK(BM_PlainSampleBlendSetPose);
