# The directory manager: one list's worker, its listings and its producers' results.
add_library(zelk_filelist_manager STATIC
    ${CMAKE_CURRENT_LIST_DIR}/directory_manager.cpp
)
target_link_libraries(zelk_filelist_manager PUBLIC zelk_options zelk_filelist zelk_filelist_presenter
                      zelk_filelist_loader zelk_core_threads zelk_filesystem zelk_filesystem_shell zelk_toolkit)
