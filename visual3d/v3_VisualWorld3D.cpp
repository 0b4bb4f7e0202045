#include "visual3d/v3_VisualWorld3D.h"

#include "Core/core_FixedName.h"
#include "visual3d/v3_Scene.h"

VisualWorld3D::VisualWorld3D() : _scenes(&mem::tmp_mem()) {}

VisualWorld3D::~VisualWorld3D()
{
  for (viz3::Scene* s : _scenes) delete s;
}

VisualWorld3D* VisualWorld3D::instance()
{
  static VisualWorld3D world;
  return &world;
}

viz3::Scene* VisualWorld3D::create_scene(const char* name)
{
  viz3::Scene* s = new viz3::Scene(name);
  _scenes.add(1, &s);
  return s;
}

void VisualWorld3D::destroy_scene(viz3::Scene* scene)
{
  for (uint32_t i = 0; i < _scenes.count(); ++i) {
    if (_scenes[i] == scene) {
      _scenes.remove(i);
      delete scene;
      return;
    }
  }
}

viz3::Scene* VisualWorld3D::find_scene(const char* name) const
{
  uint32_t h = FixedName(name).hash();
  for (viz3::Scene* s : _scenes)
    if (s->name().hash() == h) return s;
  return nullptr;
}
