# The game's render pipeline and mission frame on the test device; the content's shaders from the checkout.
target_link_libraries(${name} PRIVATE qw_game tarnis_test_play tarnis_test_visual tarnis_test_render platform_gpu platform_window)
target_compile_definitions(${name} PRIVATE TARNIS_CONTENT_DIR="${PROJECT_SOURCE_DIR}/content")
