zelk_add_test(core_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/contract_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/string_helper_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/path_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ui_strings_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/shell_exception_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scoped_helpers_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/event_wait_handle_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/node_pool_test.cpp
        $<TARGET_OBJECTS:zelk_large_allocations>
    LIBS zelk_core zelk_resources)
