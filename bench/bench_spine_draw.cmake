# The model draws on the render device, with the test kit's packages.
target_link_libraries(${name} PRIVATE engine_game tarnis_pack resources render_dx11 rhi_common tarnis_test_visual)
