# The library's list is included here too in case the folder's list does not include it.
if(NOT TARGET zelk_filelist_manager)
    include(${CMAKE_SOURCE_DIR}/filelist/manager.cmake)
endif()
include(${CMAKE_SOURCE_DIR}/tests/support/fakes.cmake)
zelk_add_test(manager_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/directory_manager_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/filesystem/temp_directory.cpp
    LIBS zelk_filelist_manager zelk_filelist_view zelk_test_list_view zelk_resources gdiplus)
