# presenter_tests
