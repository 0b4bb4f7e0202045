# The course kit and the headless frame of play of the game's tests; the content's shaders from the checkout.
target_link_libraries(${name} PRIVATE tarnis_test_play)
