# The file list's navigation and commands: the list view over its directory manager,
# the tab creators and the run and transfer commands.
add_library(zelk_filelist_view_commands STATIC
    ${CMAKE_CURRENT_LIST_DIR}/auto_scroll_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/base_file_list_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_context_menu_list_view.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_drop_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_list_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/icons_size_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/list_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/list_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/operation_reply.cpp
    ${CMAKE_CURRENT_LIST_DIR}/selected_files_operations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shortcut_target.cpp
)
target_link_libraries(zelk_filelist_view_commands PUBLIC
    zelk_options zelk_core zelk_core_threads zelk_filesystem zelk_settings zelk_toolkit)
target_link_libraries(zelk_filelist_view_commands PRIVATE ole32 uuid)


# The real list of a tab: the list control, its directory manager and row model.
add_library(zelk_filelist_view_tab STATIC
    ${CMAKE_CURRENT_LIST_DIR}/detached_file_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/directory_manager_adapter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_list_tab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tab_header_drops.cpp
)
target_link_libraries(zelk_filelist_view_tab PUBLIC
    zelk_options zelk_filelist_view_commands zelk_filelist_view zelk_filelist_manager zelk_tabs zelk_toolkit)
