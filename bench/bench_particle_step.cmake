target_link_libraries(${name} PRIVATE effect visual3d)
