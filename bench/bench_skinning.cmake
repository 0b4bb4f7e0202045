target_link_libraries(${name} PRIVATE visual3d tarnis_pack rhi_common render_dx11 platform_gpu)
# The skinned material's program is read from the content's sources.
target_compile_definitions(${name} PRIVATE TARNIS_CONTENT_DIR="${PROJECT_SOURCE_DIR}/content")
