set(FUZZ_DEPS shader_language core)
