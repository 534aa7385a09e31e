# The library's list is included here too in case the folder's list does not include it.
if(NOT TARGET zelk_filelist_presenter)
    include(${CMAKE_SOURCE_DIR}/filelist/presenter.cmake)
endif()
zelk_add_test(presenter_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/directory_presenter_test.cpp
    LIBS zelk_filelist_presenter)
