// "SpineModel" records come from packages: any bytes must be refused or give a model whose every shown
// attachment can be posed without reading past its lists.
#include <cstdint>
#include <vector>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_SpineData.h"
#include "Services/spine/spine_Skeleton.h"

namespace {
int go_on(const char*, const char*, const char*, int, bool, void*) { return 0; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 20)) return 0;
  // A refused record reports an assertion; the run goes on.
  static const bool hooked = (dbg::set_assert_callback(&go_on, nullptr), true);
  (void)hooked;
  game::SpineData model("fuzz");
  InMemStream s(data, uint32_t(size));
  if (model.load(s) && model.block()) {
    sk2d::Skeleton* sk = sk2d::skeleton_create(model.block()->data);
    sk2d::skeleton_set_skin(sk, model.block()->data->default_skin);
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
  model.unload();
  return 0;
}
