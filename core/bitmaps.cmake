add_library(zelk_core_bitmaps STATIC
    ${CMAKE_CURRENT_LIST_DIR}/argb_image.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bicubic_resampler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bitmap_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdiplus_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gdiplus_session.cpp
)
target_link_libraries(zelk_core_bitmaps PUBLIC zelk_core gdiplus shlwapi ole32)
