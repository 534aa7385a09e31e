# manager_tests
