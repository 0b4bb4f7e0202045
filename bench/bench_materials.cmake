target_link_libraries(${name} PRIVATE visual3d render_dx11 tarnis_pack)
