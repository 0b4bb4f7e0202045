/*
 * Registers the clip class before creating the table of generic animations and takes the two down
 * in reverse order, so the class is there for the table's whole life.
 */
#include "animation/ani_AnimationModule.h"

#include "animation/ani_Clip.h"
#include "animation/ani_GenericAnimation.h"

namespace ani2 {

bool AnimationModule::on_initialize(const DataNode*)
{
  Clip::register_class();
  GenericAnimation::create_table();
  return true;
}

bool AnimationModule::on_uninitialize()
{
  GenericAnimation::destroy_all();
  Clip::unregister_class();
  return true;
}

void AnimationModule::on_update(float elapsed_ms)
{
  float seconds = elapsed_ms * 0.001f;
  (void)seconds; // nothing in the module itself runs on time
}

} // namespace ani2
