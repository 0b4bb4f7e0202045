#pragma once
// What the skeleton fuzz targets do with data they were given: the default skin in its setup pose, every
// shown attachment's world vertices read, so a list shorter than it claims is read past under the sanitizer.
#include <vector>

#include "Services/spine/spine_Skeleton.h"

inline void fuzz_pose_every_attachment(const sk2d::SkeletonData* data)
{
  sk2d::Skeleton* sk = sk2d::skeleton_create(data);
  sk2d::skeleton_set_skin(sk, data->default_skin);
  sk2d::skeleton_set_to_setup_pose(sk);
  sk2d::skeleton_update_world_transform(sk);
  std::vector<float> out;
  for (const sk2d::Slot* slot : sk->draw_order) {
    const sk2d::Attachment* a = slot->attachment;
    if (!a) continue;
    out.resize(8 + size_t(a->vertex_count) * 2);
    if (a->kind == sk2d::AttachmentKind::Region) sk2d::region_world_vertices(*a, sk->bones[size_t(slot->bone)], out.data());
    if (a->kind == sk2d::AttachmentKind::Mesh) sk2d::mesh_world_vertices(*a, *sk, *slot, out.data());
  }
  sk2d::skeleton_dispose(sk);
}
