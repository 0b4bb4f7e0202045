set(FUZZ_DEPS render_dx11)
