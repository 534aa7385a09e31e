# The search window: its result feed, the progress animation and the filter dialog.
add_library(zelk_search_window STATIC
    ${CMAKE_CURRENT_LIST_DIR}/search_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_feed_model.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_filter_dialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_icon_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/search_progress_control.cpp
)
target_link_libraries(zelk_search_window PUBLIC
    zelk_options zelk_core zelk_toolkit zelk_filesystem zelk_navigation zelk_search zelk_tabs
    zelk_filelist_view zelk_filelist_view_tab zelk_filelist_view_commands zelk_app_dialogs comctl32)
