#pragma once
// The system mouse read as a buffered relative device once a frame: buttons go out as they came,
// movement and wheel merged into one report each per frame, timed by the records' stamps. Movement
// stamped like the previous report is carried to the next one, which has a time to go with it.
#include <cstdint>

#include "Driver/input_Mouse.h"

class MouseDX7 final : public Mouse {
public:
  static constexpr const char* ClassName = "MouseDX7";
  static constexpr uint32_t BufferSize = 256;
  // Extra acquisitions after a failed buffered read.
  static constexpr uint32_t ReacquireAttempts = 3;

  MouseDX7() = default;
  ~MouseDX7() override;

  bool initialize(uint32_t index) override;
  void uninitialize() override;
  void set_mode(uint32_t mode) override;
  void set_sensitivity(float value) override;
  float get_sensitivity() const override { return _sensitivity; }
  void update() override;

  bool has_device() const { return _device; }

private:
  float _sensitivity = 1.0f;
  float _max_sensitivity = 10.0f;
  // The one system mouse of the process is behind these; the object only notes that it holds it.
  bool _device = false;
  uint32_t _last_stamp = 0;
  float _carried[2] = {0, 0};
};
