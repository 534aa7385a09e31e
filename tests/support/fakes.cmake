# Test doubles of toolkit parts, for the tests that replace the list control.
if(NOT TARGET zelk_test_list_view)
    add_library(zelk_test_list_view STATIC ${CMAKE_SOURCE_DIR}/tests/support/fake_list_view.cpp)
    target_link_libraries(zelk_test_list_view PUBLIC zelk_toolkit)
endif()
