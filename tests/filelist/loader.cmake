zelk_add_test(loader_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/file_info_loader_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/loader_real_directory_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
    LIBS zelk_filelist_loader gdiplus)
