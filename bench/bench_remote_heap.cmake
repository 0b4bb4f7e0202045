target_link_libraries(${name} PRIVATE render_dx11 platform_gpu)
