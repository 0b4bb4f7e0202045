/*
 * Supplies a scale factor of 2.0 as a macro for shader programs.
 */
#pragma once
#define COMMON_SCALE 2.0
