/*
 * Forwards a catalog file's path to the single registered reader; without a reader or a path it
 * does nothing.
 */
#include "App/Data/qw_MotionDescs.h"

namespace qw {

namespace {
MotionDescLoader g_motion_desc_loader = nullptr;
}

void set_motion_desc_loader(MotionDescLoader loader) { g_motion_desc_loader = loader; }

void load_motion_descs(const char* file)
{
  if (g_motion_desc_loader && file) g_motion_desc_loader(file);
}

} // namespace qw
