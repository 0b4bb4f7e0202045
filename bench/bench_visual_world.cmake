target_link_libraries(${name} PRIVATE visual3d effect)
