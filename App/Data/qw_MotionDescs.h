#pragma once
// Catalog files may carry keyframed-motion descriptions beside their records. The keyframed-motion part
// reads them; until it registers its reader here, files handed on are not read for motions.
namespace qw {

using MotionDescLoader = void (*)(const char* file);
// The part's `load_descs` (or a test's recorder); null drops the hand-over.
void set_motion_desc_loader(MotionDescLoader loader);
void load_motion_descs(const char* file);

} // namespace qw
