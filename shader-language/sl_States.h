#pragma once
// The render-state tables of effect blocks: pass, pipeline and sampler states with their value words.
#include <cstdint>

namespace sl {

struct StateValue {
  const char* name;
  int32_t value;
};

struct StateDesc {
  const char* name;
  int32_t id;
  const StateValue* values; // null for a shader state
};

// Marker tables: they select how a value is read instead of listing words.
extern const StateValue state_values_integer[];
extern const StateValue state_values_float[];
extern const StateValue state_values_bool[];
extern const StateValue state_values_color_mask[];

extern const StateDesc pass_states[];
extern const int pass_state_count;
extern const StateDesc pipeline_states[];
extern const int pipeline_state_count;
extern const StateDesc sampler_states[];
extern const int sampler_state_count;

const StateValue* find_state_value(const StateValue* values, const char* name);

} // namespace sl
