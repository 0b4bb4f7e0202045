/*
 * Weights drive the mixing: each one set marks a bit, and once the marked bits cover the mask of
 * occupied slots, the mix runs inside that same call. It walks the sources in index order,
 * layering each over what earlier ones left in the caller's pose, then hands the pose to the
 * target mesh and refreshes the skins. Object-space additive sources come last and go to the mesh
 * itself.
 */
#include "animation/ani_MotionMixer.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace ani2 {

namespace {

constexpr const char* MixerLog = "ani2::MotionMixer";
constexpr float MixerMinWeight = 1e-6f;

} // namespace

void MotionMixer::clear_sources()
{
  _source.clear();
  _weight_set = 0;
  _source_mask = 0;
}

int32_t MotionMixer::add_source(int32_t blend, Motion* motion)
{
  if (_source.count() >= MaxSources && _source_mask == (1u << MaxSources) - 1u) {
    Log::error(MixerLog, "can't have more than %u sources, source refused\n", MaxSources);
    return -1;
  }
  // The lowest hole is reused, which also decides the layering: with slots 0 and 2 taken, the new
  // source gets index 1 and mixes between them.
  uint32_t i = 0;
  while (i < _source.count() && (_source_mask & (1u << i))) ++i;
  Source* s = i < _source.count() ? &_source[i] : _source.push();
  s->motion = motion;
  s->blend = blend;
  s->weight = 0.0f;
  _source_mask |= 1u << i;
  return int32_t(i);
}

void MotionMixer::remove_source(uint32_t i)
{
  if (i >= _source.count() || !(_source_mask & (1u << i))) return;
  _source[i] = Source{};
  _source_mask &= ~(1u << i);
  // A bit left set here would count as a weight for the next source to take this slot, before it
  // was given one.
  _weight_set &= ~(1u << i);
  // The slots at the end go, so a mixer emptied source by source is as a new one.
  while (_source.count() && !(_source_mask & (1u << (_source.count() - 1)))) _source.resize(_source.count() - 1);
  // The round may now be complete without the source that left.
  if (_source_mask && (_weight_set & _source_mask) == _source_mask) mix();
}

bool MotionMixer::add_mesh(viz3::SkeletalMesh* mesh)
{
  if (_mesh.count() >= MaxMeshes) {
    Log::error(MixerLog, "can't have more than %u meshes, mesh refused\n", MaxMeshes);
    return false;
  }
  _mesh.push(mesh);
  return true;
}

void MotionMixer::remove_mesh(viz3::SkeletalMesh* mesh)
{
  for (uint32_t i = 0; i < _mesh.count(); ++i)
    if (_mesh[i] == mesh) {
      _mesh.erase(i);
      return;
    }
}

void MotionMixer::set_target(viz3::SkeletalMesh* mesh, Pose* pose)
{
  _target = mesh;
  _pose = pose;
}

void MotionMixer::set_weight(uint32_t i, float weight)
{
  if (i >= _source.count() || !(_source_mask & (1u << i))) {
    Log::error(MixerLog, "weight for source %u of %u ignored\n", i, _source.count());
    return;
  }
  _source[i].weight = weight;
  // Setting a source again before the round completes only replaces its weight; the round still
  // waits for the others.
  _weight_set |= 1u << i;
  if ((_weight_set & _source_mask) == _source_mask) mix();
}

Matrix4 MotionMixer::target_local_xform() const { return _target ? _target->_local_xform : Matrix4(); }

Matrix3 MotionMixer::target_world_rot() const { return _target ? _target->get_world_rot() : Matrix3(); }

void MotionMixer::add_pose(Motion& motion)
{
  const Pose* s = motion.evaluate_root();
  if (!s) return;
  if (s->part_count() != _pose->part_count()) {
    TASSERT_MSG(s->part_count() == _pose->part_count(), "source._part_count == target->_part_count");
    return;
  }
  // Only what the source animates: a part it leaves alone carries its rest transform, and adding that
  // would move every such part by its own offset a second time.
  for (uint32_t i = 0; i < s->part_count(); ++i) {
    if (!motion.root_animates_part(i)) continue;
    _pose->set_part(i, s->rotation(i) * _pose->rotation(i), _pose->translation(i) + s->translation(i));
  }
}

void MotionMixer::mix()
{
  // Cleared ahead of the pose check, so a round without a pose still ends and the next one
  // collects fresh weights.
  _weight_set = 0;
  if (!_pose) return;
  // The pose is not reset first, so partial and additive layers with no override below them build
  // on what it already holds.
  for (Source& src : _source) {
    Motion* m = src.motion;
    if (!m || !m->node_count() || src.weight <= MixerMinWeight) continue;
    switch (src.blend) {
    case blendOverride: {
      const Pose* root = m->evaluate_root();
      if (!root) break;
      if (root->part_count() != _pose->part_count()) {
        TASSERT_MSG(root->part_count() == _pose->part_count(), "this->_part_count == src._part_count");
        break;
      }
      copy_pose(*root, _pose);
      break;
    }
    case blendPartial:
      // A weight of 0.4 blends the root in; 1.0 or more writes it outright.
      if (src.weight < 1.0f)
        m->blend_root_into(src.weight, *_pose);
      else
        m->write_root_pose_partial(*_pose);
      break;
    case blendAdditive:
      TASSERT_MSG(_target, "target");
      add_pose(*m);
      break;
    default: break;
    }
  }
  if (_target) _target->set_pose(*_pose);
  for (viz3::SkeletalMesh* mesh : _mesh)
    if (mesh) mesh->update_skin();
  // These blend straight into the target mesh, so it must already hold this round's pose; without
  // a target they are skipped.
  for (Source& src : _source) {
    if (src.blend != blendObjspaceAdditive || !src.motion || !src.motion->node_count() ||
        src.weight <= MixerMinWeight || !_target)
      continue;
    if (const Pose* root = src.motion->evaluate_root()) _target->blend_pose(*root, src.weight);
  }
}

} // namespace ani2
