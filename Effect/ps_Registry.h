#pragma once
// The particle-system registry: the configurations of particle systems by class and subclass, re-read
// when their files change, and the camera particle systems face when no view has set one.
#include <cstdint>

#include "Core/core_HashTab.h"

namespace cam {
class Camera;
}

namespace ps {

class Registry {
public:
  // One particle-system configuration the registry watches.
  class Config {
  public:
    virtual ~Config() = default;
    virtual const char* class_name() const = 0;
    virtual const char* sub_name() const = 0;
    // Re-reads the configuration when its file changed since the last read; true when it did.
    virtual bool reload_if_changed() = 0;
  };

  // The registry, made at the first call.
  static Registry* instance();

  // The first call makes the default camera and registers the particle enums; later calls do nothing.
  void start();
  // Re-reads the configurations whose files changed.
  void update(float seconds);

  // Entered under (class, subclass); a configuration of the same names is replaced. Not owned.
  bool add(Config* config);
  void remove(Config* config);
  Config* find(const char* class_name, const char* sub_name) const;

  // At the origin with the default axes once started, null before.
  cam::Camera* default_camera() const { return _default_camera; }
  bool started() const { return _default_camera != nullptr; }

private:
  Registry();

  HashTab<Config*, HashKeyPair> _configs;
  cam::Camera* _default_camera = nullptr;
};

// The camera particle systems orient themselves to in the current view (null: the default camera).
void set_view_camera(cam::Camera* camera);
cam::Camera* view_camera();

} // namespace ps
