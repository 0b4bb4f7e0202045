/*
 * Puts the visual data's enums into the shared enum registry as pairs of value and name, one call
 * per enum. Whoever registers a name first keeps it, so registering again changes nothing. The
 * "Detail" names live in one switch that serves both the registration and later lookups, so the
 * two cannot drift apart.
 */
#include "visual3d/v3_Enums.h"

#include <initializer_list>
#include <utility>

#include "Core/da_Enum.h"

namespace {

void viz3_enum(const char* type, std::initializer_list<std::pair<const char*, int32_t>> items)
{
  // The test is for the whole enum: if the name is taken, none of these items is added, even one
  // that the earlier registration lacks.
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  for (const auto& [name, value] : items) da::Enum::register_item(type, value, name);
}

} // namespace

namespace viz3 {

const char* detail_name(int32_t value)
{
  switch (value) {
  case 0: return "None";
  case 12: return "WorldNormal";
  case 13: return "WorldPlanar";
  case 14: return "WorldPlanarBlend";
  case 15: return "WorldPlanarBurn";
  case 16: return "WorldPlanarDodge";
  case 20: return "SeparateUVMapMul";
  default: return "<unknown>";
  }
}

void register_enums()
{
  viz3_enum("VisualizationType", {{"Opaque", 0}, {"Transparent", 1}, {"Debug", 2}, {"Glow", 3}, {"RenderDepth", 4},
                                  {"ShadowMap", 5}});
  viz3_enum("Lighting", {{"PerVertex", 1}, {"Lightmap", 2}, {"VertexLightmap", 4}, {"PerPixel", 8}, {"PBS", 16},
                         {"None", 32}});
  viz3_enum("Blending", {{"Opaque", 1}, {"Alpha", 2}, {"Additive", 4}});
  viz3_enum("Bump", {{"None", 1}, {"EMBM", 2}, {"Dot3", 3}});
  viz3_enum("Reflection", {{"None", 1}, {"Cubemap", 2}, {"Spherical", 4}, {"Planar", 8}});
  if (!da::Enum::is_registered("Detail")) {
    da::Enum::register_enum("Detail");
    // Each value listed here needs its case in detail_name; one without a case would be registered
    // under "<unknown>".
    for (int32_t v : {0, 12, 13, 14, 15, 16, 20}) da::Enum::register_item("Detail", v, detail_name(v));
  }
  viz3_enum("Overbright", {{"x1", 1}, {"x2", 2}, {"x4", 4}});
  viz3_enum("AlphaUsage", {{"Opacity", 1}, {"Reflectivity", 3}, {"Specularity", 4}, {"Luminosity", 2}});
  viz3_enum("ColorCorrection", {{"None", 0}, {"Matrix4x3", 1}});
  viz3_enum("TextureAnimation", {{"None", 0}, {"Scroll", 1}, {"Frame", 2}});
  viz3_enum("VarType", {{"int", 1}, {"float", 2}, {"bool", 3}, {"string", 4}});
}

} // namespace viz3
