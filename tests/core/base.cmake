zelk_add_test(core_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/contract_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/string_helper_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/path_test.cpp
    LIBS zelk_core)
