#pragma once
// The one tuning-parameter database of the game, its start-up load and live reloads, the checks of what
// the game relies on, and the registration of its text colours with the 2-D renderer.
#include <cstdint>

#include "App/Data/qw_Param.h"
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

// A packed colour as four floats, lowest byte first (red), each byte / 255.
void unpack_color(uint32_t packed, float out[4]);

// Hands every `ui.text_color` entry, in list order, to sink(name, r, g, b, a): the name as stored
// (UTF-8; the 2-D renderer keeps it as UTF-16) and the colour unpacked.
template <class Sink>
uint32_t register_text_colors(const qw_Param& db, Sink&& sink)
{
  const auto& list = db.ui.text_color;
  for (uint32_t i = 0; i < list.count(); ++i) {
    float c[4];
    unpack_color(list[i].value, c);
    sink(list[i].name.c_str(), c[0], c[1], c[2], c[3]);
  }
  return list.count();
}

// The application's start-up step, once after the first load: the renderer's markup styles become the
// database's text colours (`Render2D::clear_text_styles`, then `Render2D::add_text_style` per entry).
// Reloads of the file do not register again.
template <class R2D>
uint32_t register_text_styles(R2D& render2d)
{
  render2d.clear_text_styles();
  return register_text_colors(ParamDB, [&](const char* name, float r, float g, float b, float a) {
    render2d.add_text_style(name, r, g, b, a);
  });
}

} // namespace qw
