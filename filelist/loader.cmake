# The background loader of icons, thumbnails and directory sizes.
add_library(zelk_filelist_loader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/delayed_icon_jobs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/extension_icon_cache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_info_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/loader_platform_impl.cpp
)
target_link_libraries(zelk_filelist_loader PUBLIC zelk_options zelk_filelist zelk_core zelk_core_bitmaps zelk_toolkit
                      zelk_filesystem zelk_shell zelk_settings)
