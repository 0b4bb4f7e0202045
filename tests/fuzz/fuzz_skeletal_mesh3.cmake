set(FUZZ_DEPS visual3d tarnis_pack)
