// The skinned material's shadow pass: the mesh program on skinned vertices.
#define MESH_SKINNED 1
#include "vp-mesh_shadowmap.sl"
