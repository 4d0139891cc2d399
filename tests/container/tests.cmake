list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/codec_config_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/movie_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_recover_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_recover_walk_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mp4_writer_test.cpp)
if(NOT WIN32)
    vorlith_native_benchmark(finish_benchmark ${CMAKE_CURRENT_LIST_DIR}/finish_benchmark.cpp
        ${CMAKE_SOURCE_DIR}/src/container/movie_index.cpp ${CMAKE_SOURCE_DIR}/src/container/mp4_finish.cpp
        ${CMAKE_SOURCE_DIR}/src/container/mp4_recover.cpp ${CMAKE_SOURCE_DIR}/src/container/mp4_writer.cpp
        ${CMAKE_SOURCE_DIR}/src/container/sample_entry.cpp)
endif()
