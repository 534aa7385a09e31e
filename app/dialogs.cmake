# The dialogs the file commands show: run parameters, the target directory check,
# and their wiring with the quick path dialog.
add_library(zelk_app_dialogs STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ensure_directory_exists_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_command_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_parameters_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/new_file_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ntfs_properties_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/new_directory_dialog.cpp
)
target_link_libraries(zelk_app_dialogs PUBLIC
    zelk_options zelk_core zelk_toolkit zelk_filesystem zelk_navigation zelk_filelist_view_commands zelk_shell)
