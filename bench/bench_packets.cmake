target_link_libraries(${name} PRIVATE rhi_common render_dx11 platform_gpu)
