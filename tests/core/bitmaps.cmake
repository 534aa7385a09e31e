# bitmap_tests
