add_library(zelk_core STATIC
    ${CMAKE_CURRENT_LIST_DIR}/call_stack.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contract.cpp
    ${CMAKE_CURRENT_LIST_DIR}/string_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relative_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/server_name.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absolute_path.cpp
    ${CMAKE_CURRENT_LIST_DIR}/absolute_server_path.cpp
)
target_link_libraries(zelk_core PUBLIC zelk_options)
