# The list view's navigation and commands.
zelk_add_test(list_view_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/base_file_list_view_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/icons_size_model_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/list_view_test_support.cpp
    LIBS zelk_filelist_view_commands zelk_toolkit_manifest zelk_resources)
