# Natively only: the replay's stand-in encoders decoded by ffmpeg (the tests skip themselves without it).
add_executable(replay_codec_tests ${CMAKE_CURRENT_LIST_DIR}/replay_codec_decode_test.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/replay_h264_pcm.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/replay_flac_verbatim.cpp)
target_link_libraries(replay_codec_tests PRIVATE GTest::gtest_main)
target_include_directories(replay_codec_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
gtest_discover_tests(replay_codec_tests DISCOVERY_TIMEOUT 60)
