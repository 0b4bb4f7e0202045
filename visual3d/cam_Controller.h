#pragma once
// Base of the objects that drive a camera. The core updates it every frame, also while the time line
// is paused; the base cuts a frame into sub-steps of at most 1/15 s, advances the shakes, hands each
// sub-step to the derived controller and then lets the constraints correct the camera.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/core_Updatable.h"
#include "Core/core_Vector.h"
#include "visual3d/cam_Configurable.h"

class DataNode;
class Node3D;

namespace cam {

class Camera;
class Constraint;

class Controller : public Updatable, public Configurable {
public:
  static constexpr float MaxStep = 0.06666667f; // seconds
  // How fast a return from a constrained position closes the gap, per second, and where it stops.
  static constexpr float ReturnRate = 8.0f;
  static constexpr float ReturnDone = 0.01f;

  struct Shake {
    float time = 0.0f;
    uint8_t active = 0;
    Vector3 offset{0.0f, 0.0f, 0.0f};
    float period = 0.0f;
    float duration = 0.0f;
    Vector3 direction{0.0f, 0.0f, 1.0f};
    float amplitude = 0.0f;

    // Advances by step seconds; false once the shake has run out (offset zero, inactive).
    bool advance(float step);
  };

  Controller();
  ~Controller() override;

  void update(float elapsed_ms) override;
  // Take over the camera's current orientation.
  virtual bool reset_from_camera() = 0;
  bool load_settings(const DataNode* config) override = 0;
  // False when the file could not be written.
  virtual bool save_settings(const char* path) = 0;
  // Take or release the input devices and the cursor.
  virtual void set_active(bool on) = 0;
  // The derived controller's work for one sub-step.
  virtual void on_update(float /*elapsed_ms*/) {}
  // The scene nodes the controller follows.
  virtual void set_target(Node3D* target) = 0;
  virtual void clear_targets() = 0;
  virtual void add_target(Node3D* /*target*/) {}
  virtual void remove_target(Node3D* /*target*/) {}
  // Called by the owner before it switches the controller off.
  virtual void release_targets() {}

  // Sum of the active entries of _shakes (not _shake_a or _shake_b).
  Vector3 get_shake_offset() const;
  Vector3 get_shake_a_offset() const { return _shake_a.offset; }

  Camera* _camera = nullptr;
  CArray<Shake, 4> _shakes;
  Shake _shake_a;
  Shake _shake_b;
  Array<Constraint*> _constraints;
  Vector3 _saved_pos{0.0f, 0.0f, 0.0f};
  uint8_t _active = 0;
  uint8_t _constrained = 0;
  uint8_t _smoothing = 0;

private:
  void constrain(float step);
};

} // namespace cam
