add_executable(encoder_queue_benchmark ${CMAKE_CURRENT_LIST_DIR}/encoder_queue_benchmark.cpp)
target_link_libraries(encoder_queue_benchmark PRIVATE vorlith_win)
# The recording the media-sink suite leaves in the build tree, decoded by ffmpeg and compared with the
# streams it was made from.
set_tests_properties(wine.win_tests.Mp4MediaSinkTest PROPERTIES FIXTURES_SETUP media_sink_recording)
add_test(NAME encode.media_sink_decodes
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/checks/media_sink_decodes.py ${CMAKE_BINARY_DIR}/media-sink/recording.mp4
            ${CMAKE_SOURCE_DIR}/tests/data/sink_video.h264 ${CMAKE_SOURCE_DIR}/tests/data/sink_audio.aac)
set_tests_properties(encode.media_sink_decodes PROPERTIES FIXTURES_REQUIRED media_sink_recording
    SKIP_RETURN_CODE 77 TIMEOUT 60)
