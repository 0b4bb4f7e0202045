// Binary skeleton data comes from packages: any bytes must be refused or give skeleton data whose shown
// attachments can be posed without reading past their lists.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Services/spine/spine_Skeleton.h"
#include "tools/pack/pack_SpineModel.h"

namespace {

void fuzz_spine_page(sk2d::AtlasPage* page, const char*, void*) { page->width = page->height = 8; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  // The content library's model gives the regions the attachments name.
  static const pack::SpineTestModel model = pack::generate_spine_model();
  static sk2d::Atlas* atlas = sk2d::atlas_create(model.atlas.data(), model.atlas.size(), &fuzz_spine_page, nullptr);
  sk2d::SkeletonData* d = sk2d::read_skeleton_binary(atlas, data, size);
  if (!d) return 0;
  sk2d::Skeleton* sk = sk2d::skeleton_create(d);
  sk2d::skeleton_set_skin(sk, d->default_skin);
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
  sk2d::skeleton_data_dispose(d);
  return 0;
}
