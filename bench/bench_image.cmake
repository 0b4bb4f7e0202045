pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(${name} PRIVATE engine_image PkgConfig::STB)
