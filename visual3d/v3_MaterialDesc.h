#pragma once
// The described material record: a uid, up to 8 render passes in drawing order and up to 16 pins, each
// pin a named choice among up to 8 values that carry a preprocessor define. A value's position
// (counting from 1) is the number its define stands for in programs built from source.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

struct v3_MaterialOptions {
  DA_DESCRIBED(v3_MaterialOptions);
  uint8_t wireframe = 0;
};

struct v3_MaterialPass {
  DA_DESCRIBED(v3_MaterialPass);
  FixedName uid{"default"};
  da::String256 vprog_src;
  da::String256 fprog_src;
  v3_MaterialOptions options;
};

struct v3_MaterialValue {
  DA_DESCRIBED(v3_MaterialValue);
  FixedName define{""};
  da::String64 display_name;
};

struct v3_MaterialPin {
  DA_DESCRIBED(v3_MaterialPin);
  static constexpr uint32_t MaxValues = 8;
  FixedName uid{""};
  FixedName def_value{""};
  CArray<v3_MaterialValue, MaxValues> value;
};

struct v3_Material {
  DA_DESCRIBED(v3_Material);
  static constexpr uint32_t MaxPasses = 8;
  static constexpr uint32_t MaxPins = 16;
  FixedName uid{""};
  CArray<v3_MaterialPass, MaxPasses> pass;
  CArray<v3_MaterialPin, MaxPins> pin;

  v3_Material() { reset(); }
  // Every slot back to its default (also the unused ones), both counts 0.
  void reset();
};
