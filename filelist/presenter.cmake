# The presenter queue between a file list's producers and its rows.
add_library(zelk_filelist_presenter STATIC
    ${CMAKE_CURRENT_LIST_DIR}/directory_presenter.cpp
)
target_link_libraries(zelk_filelist_presenter PUBLIC zelk_options zelk_filelist zelk_core_threads zelk_toolkit)
