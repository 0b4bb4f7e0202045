/*
 * Maps state names to ids and to the words their values may take, as constant tables plus one
 * lookup by word. A StateDesc row points at a StateValue list, and several rows may share one
 * list, so changing a word affects each state that points there. A word list ends with a null
 * name, which is where find_state_value stops; the StateDesc tables have no end mark and come with
 * a count instead. The tables are constant, so lookups need no setup and share no changing state.
 */
#include "shader-language/sl_States.h"

#include "shader-language/sl_Strings.h"

namespace sl {

// The integer and float lists hold just the end mark, so a word lookup in them finds nothing.
// Their contents are identical and only their addresses tell them apart, so they must stay two
// separate objects.
const StateValue state_values_integer[] = {{nullptr, 0}};
const StateValue state_values_float[] = {{nullptr, 0}};
const StateValue state_values_bool[] = {{"False", 0}, {"True", 1}, {nullptr, 0}};
// The values are bits, so words can be combined: Red with Blue is 1 | 4 = 5. X, Y, Z and W are
// second names for the same four bits.
const StateValue state_values_color_mask[] = {{"False", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 4}, {"Alpha", 8},
                                              {"X", 1},     {"Y", 2},   {"Z", 4},     {"W", 8},    {nullptr, 0}};

namespace {

const StateValue blend_values[] = {
  {"Zero", 1}, {"One", 2}, {"SrcColor", 3}, {"InvSrcColor", 4}, {"SrcAlpha", 5}, {"InvSrcAlpha", 6},
  {"DestAlpha", 7}, {"InvDestAlpha", 8}, {"DestColor", 9}, {"InvDestColor", 10}, {"SrcAlphaSat", 11},
  {"BothSrcAlpha", 12}, {"BothInvSrcAlpha", 13}, {"BlendFactor", 14}, {"InvBlendFactor", 15}, {"SrcColor2", 16},
  {"InvSrcColor2", 17}, {nullptr, 0}};
const StateValue blend_op_values[] = {
  {"Add", 1}, {"Subtract", 2}, {"RevSubtract", 3}, {"Min", 4}, {"Max", 5}, {nullptr, 0}};
const StateValue compare_values[] = {
  {"Never", 1}, {"Less", 2}, {"Equal", 3}, {"LessEqual", 4}, {"Greater", 5}, {"NotEqual", 6},
  {"GreaterEqual", 7}, {"Always", 8}, {nullptr, 0}};
const StateValue stencil_op_values[] = {
  {"Keep", 1}, {"Zero", 2}, {"Replace", 3}, {"IncrSat", 4}, {"DecrSat", 5}, {"Invert", 6}, {"Incr", 7},
  {"Decr", 8}, {nullptr, 0}};
// The pass and pipeline tables both have CullMode and FillMode, but with different lists: None is
// 1 here and 0 in cull_pipeline_values, Solid is 3 for a pass and 0 for a pipeline. A value has
// meaning only together with the table it came from.
const StateValue cull_pass_values[] = {{"None", 1}, {"CW", 2}, {"CCW", 3}, {nullptr, 0}};
const StateValue fill_pass_values[] = {{"Point", 1}, {"Wireframe", 2}, {"Solid", 3}, {nullptr, 0}};
const StateValue address_values[] = {
  {"Wrap", 1}, {"Mirror", 2}, {"Clamp", 3}, {"Border", 4}, {"MirrorOnce", 5}, {nullptr, 0}};
const StateValue filter_values[] = {{"None", 0}, {"Point", 1}, {"Linear", 2}, {"Anisotropic", 3}, {nullptr, 0}};
// Numbered apart from compare_values: Always is 4 here and 8 there, so the two lists can't be
// swapped.
const StateValue depth_func_values[] = {
  {"LessEqual", 0}, {"Less", 1}, {"Equal", 2}, {"Greater", 3}, {"Always", 4}, {nullptr, 0}};
const StateValue stencil_mode_values[] = {{"Disabled", 0}, {"Set", 1}, {"Test", 2}, {nullptr, 0}};
const StateValue cull_pipeline_values[] = {{"None", 0}, {"Back", 1}, {"Front", 2}, {nullptr, 0}};
const StateValue fill_pipeline_values[] = {{"Solid", 0}, {"Wireframe", 1}, {nullptr, 0}};
const StateValue blend_mode_values[] = {
  {"Disabled", 0}, {"AlphaBlend", 1}, {"Add", 2}, {"Mixed", 3}, {"Multiply", 4}, {"Multiply2", 5}, {nullptr, 0}};

} // namespace

// The shader rows have a null list because their value is a shader, not a word.
const StateDesc pass_states[] = {
  {"VertexShader", 0, nullptr},
  {"PixelShader", 0, nullptr},
  {"AlphaBlendEnable", 27, state_values_bool},
  {"SrcBlend", 19, blend_values},
  {"DestBlend", 20, blend_values},
  {"BlendOp", 171, blend_op_values},
  {"SeparateAlphaBlendEanble", 206, state_values_bool},
  {"SrcBlendAlpha", 207, blend_values},
  {"DestBlendAlpha", 208, blend_values},
  {"BlendOpAlpha", 209, blend_op_values},
  {"AlphaTestEnable", 15, state_values_bool},
  {"AlphaRef", 24, state_values_integer},
  {"AlphaFunc", 25, compare_values},
  {"CullMode", 22, cull_pass_values},
  {"ZEnable", 7, state_values_bool},
  {"ZWriteEnable", 14, state_values_bool},
  {"ZFunc", 23, compare_values},
  {"StencilEnable", 52, state_values_bool},
  {"StencilFail", 53, stencil_op_values},
  {"StencilZFail", 54, stencil_op_values},
  {"StencilPass", 55, stencil_op_values},
  {"StencilFunc", 56, compare_values},
  {"StencilRef", 57, state_values_integer},
  {"StencilMask", 58, state_values_integer},
  {"StencilWriteMask", 59, state_values_integer},
  {"TwoSidedStencilMode", 185, state_values_bool},
  {"CCW_StencilFail", 186, stencil_op_values},
  {"CCW_StencilZFail", 187, stencil_op_values},
  {"CCW_StencilPass", 188, stencil_op_values},
  {"CCW_StencilFunc", 189, compare_values},
  {"ColorWriteEnable", 168, state_values_color_mask},
  {"FillMode", 8, fill_pass_values},
  {"MultisampleAlias", 161, state_values_bool},
  {"MultisampleMask", 162, state_values_integer},
  {"ScissorTestEnable", 174, state_values_bool},
  {"SlopeScaleDepthBias", 175, state_values_float},
  {"DepthBias", 195, state_values_float},
};
// Computed from the array, so a new row is counted without an edit here.
const int pass_state_count = int(sizeof(pass_states) / sizeof(pass_states[0]));

// Each id is 0 in this table, so a pipeline state is told apart by its name or row, not by its id.
const StateDesc pipeline_states[] = {
  {"VertexShader", 0, nullptr},
  {"PixelShader", 0, nullptr},
  {"DepthWrite", 0, state_values_bool},
  {"DepthEnable", 0, state_values_bool},
  {"DepthFunc", 0, depth_func_values},
  {"StencilMode", 0, stencil_mode_values},
  {"CullMode", 0, cull_pipeline_values},
  {"FillMode", 0, fill_pipeline_values},
  {"MultisampleEnable", 0, state_values_bool},
  {"PolygonOffset", 0, state_values_bool},
  {"BlendMode", 0, blend_mode_values},
  {"ColorWrite", 0, state_values_bool},
  {"AlphaWrite", 0, state_values_bool},
  {"AlphaTest", 0, state_values_bool},
};
const int pipeline_state_count = int(sizeof(pipeline_states) / sizeof(pipeline_states[0]));

// The id is not the row number: the ids skip 4, so MagFilter is row 3 with id 5.
const StateDesc sampler_states[] = {
  {"AddressU", 1, address_values},
  {"AddressV", 2, address_values},
  {"AddressW", 3, address_values},
  {"MagFilter", 5, filter_values},
  {"MinFilter", 6, filter_values},
  {"MipFilter", 7, filter_values},
  {"MipMapLodBias", 8, state_values_float},
  {"MaxMipLevel", 9, state_values_integer},
  {"MaxAnisotropy", 10, state_values_integer},
  {"sRGBTexture", 11, state_values_bool},
};
const int sampler_state_count = int(sizeof(sampler_states) / sizeof(sampler_states[0]));

// Returns the row, not the value, because 0 is a valid value: "false" finds the False row, whose
// value is 0, while null means that no word matched.
const StateValue* find_state_value(const StateValue* values, const char* name)
{
  // The test of v covers the null list of a shader state; the test of the name ends the walk at
  // the end mark.
  for (const StateValue* v = values; v && v->name; ++v)
    if (str_equal_nocase(v->name, name)) return v;
  return nullptr;
}

} // namespace sl
