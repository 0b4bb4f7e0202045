#pragma once
// The "MaterialSet3" recipe: a list of material and preset description files becomes one material set.
#include "tools/qwpack/qwpack_Recipes.h"

namespace qwpack {

// The source lists description files (relative to it), one a line; '#' starts a comment. Each file
// holds `material { ... }` and `preset { ... }` nodes. Preset values are written with the length of the
// shader property they set, read from the material's programs (relative to the content folder).
bool build_material_set(const RecipeInput& in, RecipeOutput* out);

// A "ShaderSet" made from one material description: the set is named after the material, and holds
// both programs of every pass for every choice of pin values, built with the defines the engine passes
// and under the names it looks for. The program therefore draws the material without its sources.
bool build_material_shader_set(const RecipeInput& in, RecipeOutput* out);

} // namespace qwpack
