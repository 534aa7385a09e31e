# zelk_core_bitmaps: defined by the bitmap work.
