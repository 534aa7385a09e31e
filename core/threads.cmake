add_library(zelk_core_threads STATIC
    ${CMAKE_CURRENT_LIST_DIR}/begin_invoke.cpp
    ${CMAKE_CURRENT_LIST_DIR}/invoke_dispatcher.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timer_delay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/worker_thread.cpp
)
target_link_libraries(zelk_core_threads PUBLIC zelk_core zelk_toolkit zelk_options)
