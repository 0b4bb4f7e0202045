// stage: vertex
// defines: SKINNED=1 BONES=4
// Includes from the include folder, a sub-folder, the last-name fallback, and defines choosing code.
#include "include/common.h"
#include "include/lib/skinning.h"
#include "include/missing/fallback.h"

vertex_in
{
    float4 position : POSITION;
#if SKINNED
    float4 weights : BLENDWEIGHT;
#endif
};

vertex_out
{
    float4 position : POSITION;
};

vertex_out main(vertex_in input)
{
    vertex_out o;
#if SKINNED
    o.position = skin(input.position, input.weights) * COMMON_SCALE;
#else
    o.position = input.position;
#endif
    o.position.w = fallback_w();
    return o;
}
