zelk_add_test(presenter_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/directory_presenter_test.cpp
    LIBS zelk_filelist_presenter)
