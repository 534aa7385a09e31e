# thread_tests
