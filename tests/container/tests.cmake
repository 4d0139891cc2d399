list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/codec_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_writer_test.cpp)
