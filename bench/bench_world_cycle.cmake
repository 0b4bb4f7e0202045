target_link_libraries(${name} PRIVATE visual3d engine_physics tarnis_pack rhi_common render_dx11 platform_gpu resources)
# The content's mesh material programs are read from the checkout.
target_compile_definitions(${name} PRIVATE TARNIS_CONTENT_DIR="${PROJECT_SOURCE_DIR}/content")
