zelk_add_test(thread_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/posting_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/timer_delay_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/worker_thread_test.cpp
    LIBS zelk_core_threads)
