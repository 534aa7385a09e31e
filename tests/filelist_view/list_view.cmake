# list_view_tests
