# The decals' and omni lights' draw_all on the test device, against a plain loop with glm.
target_link_libraries(${name} PRIVATE qw_game tarnis_test_play tarnis_test_visual tarnis_test_render)
