// The skinned material's G-buffer pass: the mesh program on skinned vertices.
#define MESH_SKINNED 1
#include "vp-mesh_gbuffer.sl"
