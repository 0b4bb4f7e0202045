target_link_libraries(${name} PRIVATE visual3d tarnis_pack rhi_common render_dx11 platform_gpu)
