#pragma once
// The module of the three-dimensional sound scene: it sets up the listener and the device's distance
// model, keeps the scene's master gain, follows the game's camera with the listener and runs the
// per-frame update of the fades, the ambient parts, the 3-D and the 2-D sounds.
#include "Core/core_Module.h"
#include "Core/core_Vector.h"

class AudioListener;
class AudioScenePool;

namespace cam {
class Camera;
}

class AudioWorld3D : public Module {
public:
  // The one audio world, made on first use and kept for the whole process.
  static AudioWorld3D& instance();

  const char* name() const override { return "AudioWorld3D"; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;

  // Every frame of a mission: the listener takes the camera's place and its front and top axes; the
  // reference point drives the ambient parts.
  bool set_listener(const cam::Camera* camera, float x, float y, float z);
  // The same from a position and the two axes.
  bool set_listener_at(const Vector3& position, const Vector3& front, const Vector3& top, const Vector3& reference);

  // The 3-D sounds' distance factor: every playing 3-D sound is heard (1 + factor) times as loud as its
  // own gain, so sounds a flight camera hears from behind the ship carry as near ones would. 0 at start.
  void set_distance_factor(float factor);
  float distance_factor() const;

  float master_gain() const { return _master_gain; }
  const Vector3& reference_point() const { return _reference_point; }

private:
  AudioWorld3D();
  ~AudioWorld3D() override;

  float _master_gain = 1.0f;
  bool _listener_tracked = false;
  Vector3 _last_position{0.0f, 0.0f, 0.0f};
  float _last_time = 0.0f;
  Vector3 _reference_point{0.0f, 0.0f, 0.0f};
  AudioListener* _listener = nullptr;
  AudioScenePool* _scenes = nullptr;
};
