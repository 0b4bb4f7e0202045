set(FUZZ_DEPS services_spine tarnis_pack)
