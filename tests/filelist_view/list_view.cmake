# The list view's navigation and commands.
include(${CMAKE_SOURCE_DIR}/tests/support/fakes.cmake)
zelk_add_test(list_view_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/auto_scroll_helper_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/base_file_list_view_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/detached_file_list_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_drop_helper_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_list_helper_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_list_tab_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/icons_size_model_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
        ${CMAKE_CURRENT_LIST_DIR}/shortcut_target_test.cpp
    LIBS zelk_filelist_view_tab zelk_test_list_view zelk_toolkit_manifest zelk_resources ole32 uuid gdiplus)

# The dialogs of the file commands (the application's dialogs are built only where the
# application's list includes them).
if(TARGET zelk_app_dialogs)
    zelk_add_test(dialog_tests RESOURCE_LOCK desktop
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/dialogs_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/new_file_dialog_test.cpp
            ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
        LIBS zelk_app_dialogs zelk_toolkit_manifest zelk_resources)
endif()

# The real list on a display: the list control with its manager over a temporary directory.
zelk_add_test(list_view_display_tests DISPLAY RESOURCE_LOCK desktop
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/file_list_window_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
    LIBS zelk_filelist_view_tab zelk_toolkit_manifest zelk_resources gdiplus)

# Real lists with the shell's commands (clipboard, paste, rename), headless. The
# clipboard is shared with the other processes of the Wine session.
zelk_add_test(shell_list_tests RESOURCE_LOCK clipboard
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/file_conflicts_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/file_drop_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/shell_list_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
    LIBS zelk_filelist_view_tab zelk_filelist_view_shell zelk_toolkit_manifest zelk_resources gdiplus)

# The same on a display, driven through real input.
zelk_add_test(shell_list_display_tests DISPLAY RESOURCE_LOCK desktop
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/list_drag_display_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/operation_storm_display_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/shell_list_display_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
    LIBS zelk_filelist_view_tab zelk_filelist_view_shell zelk_toolkit_manifest zelk_resources gdiplus)
