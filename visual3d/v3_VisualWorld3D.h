#pragma once
// The visual world: its list of named scenes.
#include "Core/core_Array.h"

namespace viz3 {
class Scene;
}

class VisualWorld3D {
public:
  // The world, made at the first call.
  static VisualWorld3D* instance();
  // A new scene (name cut to 27 characters) appended to the scene list.
  viz3::Scene* create_scene(const char* name);
  void destroy_scene(viz3::Scene* scene);
  // The first scene of that name, or null.
  viz3::Scene* find_scene(const char* name) const;
  const Array<viz3::Scene*>& scenes() const { return _scenes; }

  VisualWorld3D();
  ~VisualWorld3D();

private:
  Array<viz3::Scene*> _scenes;
};
