#pragma once
// The game time's switchboard: frozen or running, a scale on elapsed time, and a pending single step.
// The frame loop reads it and clears the step it has taken.
class TimeLine {
public:
  static TimeLine& instance();

  bool frozen() const { return _frozen; }
  float scale() const { return _scale; }
  float pending_step() const { return _pending_step; }

  void set_frozen(bool frozen);
  // Values at or below 1e-6 are refused with a warning.
  void set_scale(float scale);
  // Adds to the pending step while frozen; refused (warning) while running or for a length <= 0.
  void step(float seconds);
  void clear_step() { _pending_step = 0.0f; }

private:
  bool _frozen = false;
  float _scale = 1.0f;
  float _pending_step = 0.0f;
};
