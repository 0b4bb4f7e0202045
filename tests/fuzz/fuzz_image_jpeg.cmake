set(FUZZ_DEPS engine_image)
