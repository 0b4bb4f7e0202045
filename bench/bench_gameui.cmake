# The recording theme of the tests, without their main.
target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/support_GameUITheme.cpp)
target_link_libraries(${name} PRIVATE render2d PkgConfig::IMGUI)
