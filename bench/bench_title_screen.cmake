# The game library, and the font baker and content writers for the generated atlases and font.
target_link_libraries(${name} PRIVATE qw_game render2d tarnis_fontbake tarnis_pack)
