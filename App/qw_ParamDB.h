#pragma once
// The one tuning-parameter database of the game, its start-up load and live reloads, the checks of what
// the game relies on, and the registration of its text colours with the 2-D renderer.
#include <cstdint>

#include "App/qw_Param.h"
#include "Core/core_FixedName.h"

extern qw_Param ParamDB;

namespace qw {

inline constexpr const char* ParamFile = "config/param.tc";
inline constexpr const char* ParamRoot = "/qw_Param";

// Defaults first, then the file bound at "/qw_Param" through the package file system; while autoreload
// is on, `da::Serializable::update_bindings` reads an edited file again over the current values. Every
// load and reload is followed by `check_param_db`. A missing file leaves the defaults, with a warning.
void load_param_db(const char* file = ParamFile);

// What the game relies on: 1 to 4 speed classes, at least 8 lighting presets, a Zone segment, an
// experience curve that grows, proximity ranges that are not empty, and the camera's following and
// strafe periods positive. Each violation is an error on "qw_Param"; the values stay as loaded.
bool check_param_db(const qw_Param& db);

// One named text colour as the 2-D renderer takes it: the name in UTF-16 and the packed colour as four
// floats, lowest byte first, each byte / 255.
struct TextStyle {
  char16_t name[FixedName::Capacity + 1];
  float color[4];
};
TextStyle text_style(const param::TextColor& entry);

// Hands every `ui.text_color` entry, in list order, to sink(name, color). The application's start-up
// calls it once after the first load with `Render2D::add_text_style`; reloads do not register again.
template <class Sink>
uint32_t register_text_colors(const qw_Param& db, Sink&& sink)
{
  const auto& list = db.ui.text_color;
  for (uint32_t i = 0; i < list.count(); ++i) {
    TextStyle s = text_style(list[i]);
    sink(static_cast<const char16_t*>(s.name), static_cast<const float*>(s.color));
  }
  return list.count();
}

} // namespace qw
