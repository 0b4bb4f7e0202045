/*
 * Keeps one module object, made on first use, whose start-up and shutdown steps can be repeated
 * because each class looks at its own pool before it registers or unregisters.
 */
#include "Engine/Logic3D/l3d_Logic3DModule.h"

#include "Engine/Logic3D/l3d_GraphSet.h"
#include "Engine/Logic3D/l3d_MarkerSet.h"
#include "Engine/Logic3D/l3d_TriggerSet.h"

namespace l3d {

Logic3DModule& Logic3DModule::instance()
{
  static Logic3DModule* module = new Logic3DModule();
  return *module;
}

bool Logic3DModule::on_initialize(const DataNode*)
{
  MarkerSet::register_class();
  GraphSet::register_class();
  TriggerSet::register_class();
  return true;
}

bool Logic3DModule::on_uninitialize()
{
  TriggerSet::unregister_class();
  MarkerSet::unregister_class();
  GraphSet::unregister_class();
  return true;
}

} // namespace l3d
