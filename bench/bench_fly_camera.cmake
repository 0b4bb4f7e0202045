# The flight camera over the course kit of the game's tests; Bullet and glm for the peer.
target_link_libraries(${name} PRIVATE tarnis_test_play)
