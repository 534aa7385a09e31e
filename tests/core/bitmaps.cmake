zelk_add_test(bitmap_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/bicubic_resampler_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/bitmap_helper_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/image_table_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/shared_gcroot_test.cpp
    LIBS zelk_core_bitmaps zelk_resources)
