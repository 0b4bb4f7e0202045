#pragma once
// Material property indirections: a preset sets a shader property not to a literal but to what an
// outside provider computes from named parameters. The described record names the indirection and its
// parameters with defaults (up to 8 numbers, up to 4 colours); the registry keeps one per uid.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"

struct v3_IndirectionFloat1Param {
  DA_DESCRIBED(v3_IndirectionFloat1Param);
  FixedName name{""};
  float def_value = 0.0f;
};

struct v3_IndirectionColorParam {
  DA_DESCRIBED(v3_IndirectionColorParam);
  FixedName name{""};
  uint32_t def_value = 0xFFFFFFFFu; // the four bytes, lowest first, are the components
};

struct v3_MaterialPropertyIndirection {
  DA_DESCRIBED(v3_MaterialPropertyIndirection);
  static constexpr uint32_t MaxFloat1Params = 8;
  static constexpr uint32_t MaxColorParams = 4;
  FixedName uid{""};
  CArray<v3_IndirectionFloat1Param, MaxFloat1Params> float1_param;
  CArray<v3_IndirectionColorParam, MaxColorParams> color_param;
};

namespace viz3 {

class PropIndirection {
public:
  struct Param {
    FixedName name;
    uint8_t is_color = 0;
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  struct Value {
    FixedName name;
    float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  class Provider {
  public:
    virtual ~Provider() = default;
    // Only out[0] is used.
    virtual void evaluate(float out[4], const Value* values, uint32_t count) = 0;
  };

  // Refused (with a warning) when the uid is registered already: the first registration stays.
  static bool add(const v3_MaterialPropertyIndirection& desc, Provider* provider);
  static PropIndirection* find(const FixedName& uid);
  // The first value of that name, copied out; false (out untouched) when there is none.
  static bool find_param(const Value* values, uint32_t count, const FixedName& name, float out[4]);
  static void set_defaults(v3_MaterialPropertyIndirection& desc);
  // The float a provider answered as the property's u32: NaN and negatives give 0, anything past the
  // range 4294967295, fractions are cut.
  static uint32_t to_u32(float v);

  // The colour parameters first, then the numbers, with their defaults; the number of them.
  uint32_t get_params(Array<Param>& out) const;
  uint32_t evaluate(const Value* values, uint32_t count) const;
  const v3_MaterialPropertyIndirection& desc() const { return _desc; }
  Provider* provider() const { return _provider; }

private:
  PropIndirection() = default;

  v3_MaterialPropertyIndirection _desc;
  Provider* _provider = nullptr;
};

} // namespace viz3
