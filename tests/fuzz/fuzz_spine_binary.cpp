// Binary skeleton data comes from packages: any bytes must be refused or give skeleton data whose shown
// attachments can be posed without reading past their lists.
#include <cstdint>

#include "Services/spine/spine_Skeleton.h"
#include "tests/fuzz/fuzz_spine_common.h"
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
  fuzz_pose_every_attachment(d);
  sk2d::skeleton_data_dispose(d);
  return 0;
}
