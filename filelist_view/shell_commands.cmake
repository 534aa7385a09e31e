# The file commands' run and transfer calls bound to the shell.
add_library(zelk_filelist_view_shell STATIC
    ${CMAKE_CURRENT_LIST_DIR}/shell_file_commands.cpp
)
target_link_libraries(zelk_filelist_view_shell PUBLIC zelk_options zelk_filelist_view_commands zelk_shell)
