#include "visual3d/cam_Controller.h"

#include <cmath>

#include "Core/core_Quaternion.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/cam_Constraint.h"

namespace {

// The envelope's constants as the shakes have always used them.
constexpr float ShakeTwoPi = 6.283184f;
constexpr float ShakeE = 2.718281f;
constexpr float ShakeTwoE = 5.436562f;

} // namespace

namespace cam {

bool Controller::Shake::advance(float step)
{
  time += step;
  if (time > duration) {
    active = 0;
    offset = Vector3{0.0f, 0.0f, 0.0f};
    return false;
  }
  // A period of zero has no wave to follow: the shake holds still until it runs out.
  if (!(period > 0.0f)) {
    offset = Vector3{0.0f, 0.0f, 0.0f};
    return true;
  }
  float envelope = (2.0f / ShakeE) * std::exp(1.0f - ShakeTwoE * time / duration);
  offset = direction * (amplitude * std::sin(ShakeTwoPi * time / period) * envelope);
  return true;
}

Controller::Controller() : _constraints(&mem::tmp_mem()) { set_update_when_frozen(true); }

Controller::~Controller() = default;

Vector3 Controller::get_shake_offset() const
{
  Vector3 sum{0.0f, 0.0f, 0.0f};
  for (const Shake& s : _shakes)
    if (s.active) sum += s.offset;
  return sum;
}

void Controller::update(float elapsed_ms)
{
  float remaining = elapsed_ms * 0.001f;
  while (remaining > 0.0f) {
    float step = remaining < MaxStep ? remaining : MaxStep;
    remaining -= MaxStep;

    for (Shake& s : _shakes)
      if (s.active) s.advance(step);
    if (_shake_a.active) _shake_a.advance(step);
    if (_shake_b.active) _shake_b.advance(step);

    on_update(step * 1000.0f);

    for (uint32_t i = _shakes.count(); i-- > 0;)
      if (!_shakes[i].active) _shakes.erase(i);

    if (_camera) constrain(step);
  }
}

void Controller::constrain(float step)
{
  Vector3 p = _camera->position();
  Quaternion q = _camera->get_orientation();
  // The flag says whether the previous step was corrected; each pass decides afresh, so a return can
  // start on the first step that needs no correction.
  bool was_constrained = _constrained != 0;
  _constrained = 0;
  for (Constraint* c : _constraints)
    if (c && c->apply(p, q)) _constrained = 1;

  if (was_constrained && !_constrained) _smoothing = 1;
  if (_smoothing && !_constrained) {
    Vector3 d = p - _saved_pos;
    float len = d.length();
    if (len < ReturnDone) {
      _smoothing = 0;
    } else {
      p = _saved_pos + d * (step * ReturnRate);
      // The return closes on where it placed the camera, so a controller that holds the camera at one
      // spot sees the gap shrink and the return end.
      _saved_pos = p;
    }
  }

  Matrix3 r;
  Quaternion::to_matrix33(q, &r);
  _camera->set_axes(r.column(2), r.column(1), r.column(0), p);

  if (_constrained) {
    _saved_pos = p;
    _smoothing = 0;
  }
}

} // namespace cam
