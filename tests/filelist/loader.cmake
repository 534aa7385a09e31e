zelk_add_test(loader_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/file_info_loader_test.cpp
    LIBS zelk_filelist_loader gdiplus)
