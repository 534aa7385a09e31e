add_library(zelk_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/call_stack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contract.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relative_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absolute_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/path_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absolute_server_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/end_process.cpp
    ${CMAKE_CURRENT_LIST_DIR}/event_wait_handle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_box.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui_strings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/new_name_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_exception.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auto_co_initialize.cpp
    ${CMAKE_CURRENT_LIST_DIR}/auto_wait_cursor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/background_release.cpp
    ${CMAKE_CURRENT_LIST_DIR}/node_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/program_path.cpp
)
# UIStrings reads its table from the executable: programs and tests that use it link
# zelk_resources (an object library, so the resource is never dropped).
target_link_libraries(zelk_core PUBLIC zelk_options ole32 user32)
