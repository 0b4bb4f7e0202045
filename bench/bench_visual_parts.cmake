# The cycle cases show real meshes on the render device, with the test kit's materials and packages.
target_link_libraries(${name} PRIVATE engine_game visual3d animation tarnis_pack resources tarnis_test_visual)
