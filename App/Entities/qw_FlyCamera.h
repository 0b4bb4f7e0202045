#pragma once
// The chase camera of play: it follows one scene node (the player's) and puts the engine camera behind
// and above it, looking at a point ahead that never sinks below the ground. The position follows the
// node exactly; the orientation turns towards its target with a time constant and a turn-rate limit.
// On top come the base's shakes, up to eight camera animations, four jitter channels and the bank and
// sideways offset of steering. All geometry comes from Config records; the camera blends from its
// present set-up to another over a given time.
#include <cstdint>

#include "App/Data/qw_Config.h"
#include "Core/core_Array.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Random.h"
#include "Core/core_Vector.h"
#include "animation/ani_GenericAnimation.h"
#include "visual3d/cam_Controller.h"

namespace qw {

// How a camera animation plays: its time scale, its weight and FlyCamera's AnimMirror / AnimHold bits.
struct FlyAnimParams {
  float speed = 1.0f;
  float weight = 1.0f;
  uint8_t flags = 0;
};

class FlyCamera : public cam::Controller {
public:
  static constexpr uint32_t AnimSlotCount = 8;
  static constexpr uint32_t JitterCount = 4;

  // Bits of an animation's flags: mirror negates "x_offset"; hold keeps the slot (and its last values)
  // after the animation's end.
  enum : uint8_t { AnimMirror = 1u << 0, AnimHold = 1u << 1 };
  using AnimParams = FlyAnimParams;
  // The five values an animation writes, in binding order.
  enum AnimValue : uint32_t { XOffset, YOffset, ZOffset, Banking, Pitch, AnimValueCount };

  struct AnimSlot {
    ani2::GenericAnimationPlayer player;
    float speed = 1.0f;
    float weight = 1.0f;
    uint8_t flags = 0;
    bool active = false;
  };

  // Pulses from 0 to the amplitude and back, alternating in sign, each of a random period.
  struct JitterChannel {
    enum : uint8_t { Endless = 1u << 0, Positive = 1u << 1 };
    enum Easing : int32_t { Linear = 0, Smooth = 1, Smoother = 2 };
    int32_t count = 0; // 0 idle, -1 once started
    Random random;
    float period_min = 0.1f;
    float period_max = 0.2f;
    float amp_min = 1.0f;
    float amp_max = 1.1f;
    float time = 0.0f;
    float period = 0.0f;
    float amplitude = 0.0f;
    float value = 0.0f;
    int32_t easing = Linear;
    uint8_t flags = Positive;

    void start();
    void advance(float dt);
    // A new period and amplitude, the amplitude negative while the positive bit is clear.
    void draw();
  };

  // A linear fade from `from` to `to` over `duration`.
  struct Envelope {
    int32_t easing = 0;
    float duration = 0.1f;
    float value = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    float elapsed = 0.1f;

    void fade_to(float target);
    void advance(float dt);
  };

  FlyCamera();
  ~FlyCamera() override;

  void set_state(const Config& c);
  // Blends from the Config in force to the set one (or to `to`) over the duration, in seconds.
  void begin_transition(float duration);
  void begin_transition_to(const Config& to, float duration);
  void set_strafe_factor(float f);
  void set_heading_factor(float f);
  void set_pitch_factor(float f);
  // The slot it plays in, or -1 when every slot is busy or no animation has the name.
  int32_t play_animation(const char* name, const AnimParams& params = AnimParams{});
  void stop_animations();
  void start_jitter(int32_t channel, float strength);
  void stop_jitter(int32_t channel);
  void reset_jitter();

  // Does nothing: the camera places itself from its target.
  bool reset_from_camera() override { return false; }
  // The node read as a Config over the set one (members it lacks keep their values).
  bool load_settings(const DataNode* config) override;
  // The set Config as a text configuration file.
  bool save_settings(const char* path) override;
  // Back to following: factors, bank and offset zeroed, animations stopped, jitter periods from the set
  // Config; the next step shows the target pose at once. The argument is ignored.
  void set_active(bool on) override;
  // One camera step.
  void on_update(float elapsed_ms) override;
  void set_target(Node3D* target) override;
  void clear_targets() override;
  void add_target(Node3D* target) override;
  void remove_target(Node3D* target) override;
  void release_targets() override;

  // The pose for Config c from the followed node, turning from `from` over dt seconds: the eye, the
  // target and the followed orientation. Public for the tests and the benchmark.
  struct Pose {
    Vector3 look;
    Vector3 eye;
    Quaternion target_rot;
    Quaternion rot;
  };
  Pose compute_pose(const Config& c, const Quaternion& from, float dt);

  Config _state;
  Config _effective;
  Config _from;
  Config _to;
  bool _following = true;
  float _elapsed = 0.0f;
  float _duration = 1.0f;
  Array<Node3D*> _target;
  bool _snap = true;
  Vector3 _pos{0.0f, 0.0f, 0.0f};
  Vector3 _target_pos{0.0f, 0.0f, 0.0f};
  Quaternion _rot;
  Quaternion _target_rot;
  float _strafe_factor = 0.0f;
  float _heading_factor = 0.0f;
  float _pitch_factor = 0.0f;
  float _bank = 0.0f;
  float _bank_target = 0.0f;
  float _strafe_offset = 0.0f;
  float _strafe_offset_target = 0.0f;
  AnimSlot _anims[AnimSlotCount];
  JitterChannel _jitter[JitterCount];
  Envelope _envelope[JitterCount];
  // The look point of the last pose for `_state` (or the blend's end), for the tests.
  Vector3 _look{0.0f, 0.0f, 0.0f};

private:
  void compose(float dt, const float* anim_sum);
};

} // namespace qw
