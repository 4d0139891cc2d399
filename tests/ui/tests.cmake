list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/dialog_template_test.cpp)
