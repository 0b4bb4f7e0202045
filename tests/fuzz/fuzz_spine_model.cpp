// "SpineModel" records come from packages: any bytes must be refused or give a model whose every shown
// attachment can be posed without reading past its lists.
#include <cstdint>

#include "Core/dbg_CrashHooks.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_SpineData.h"
#include "Services/spine/spine_Skeleton.h"
#include "tests/fuzz/fuzz_spine_common.h"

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
    fuzz_pose_every_attachment(model.block()->data);
  }
  model.unload();
  return 0;
}
