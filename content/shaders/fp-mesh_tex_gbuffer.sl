// The textured mesh material's G-buffer pass: the mesh program with the diffuse map.
#define MESH_DIFFUSE_MAP 1
#include "fp-mesh_gbuffer.sl"
