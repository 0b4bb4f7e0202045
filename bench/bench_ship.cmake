# The course kit, the play harness and the test ship of the game's tests.
target_link_libraries(${name} PRIVATE tarnis_test_play)
