#pragma once
// The single OpenAL listener. It keeps no state of its own: everything lives in the OpenAL context.
#include "audio/audio_AudioListener.h"

class AudioListenerAL final : public AudioListener {
public:
  bool is_valid() const override { return true; }
  float gain() override;
  bool set_gain(float gain) override;
  Vector3 position() override;
  bool set_position(const Vector3& p) override;
  Vector3 velocity() override;
  bool set_velocity(const Vector3& v) override;
  bool orientation(Vector3* at, Vector3* up) override;
  bool set_orientation(const Vector3& at, const Vector3& up) override;
  void dump() override;
  bool reset() override;
};
