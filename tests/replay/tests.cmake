# The replay (scripts/replay.sh): vorlith_replay.exe records a prepared input in real time under Wine
# through the program's own code, with the doubles of tests/ where Wine has nothing (the sink writer is
# tests/encode's double over the program's own media sink, with lossless stand-in encoders).
set(replay_dir ${CMAKE_CURRENT_LIST_DIR})
# The sound player and its own tests (VORLITH_REPLAY_AUDIO_SOURCES).
include(${replay_dir}/audio.cmake)
# The scaling's loops, unrolled and inlined by -O3, take half the time they take at -O2.
set_source_files_properties(${replay_dir}/replay_resize.cpp PROPERTIES COMPILE_OPTIONS -O3)
# The fast scaling and conversions against the reference (natively and under Wine).
list(APPEND VORLITH_CORE_TESTS
    ${replay_dir}/replay_convert.cpp
    ${replay_dir}/replay_resize.cpp
    ${replay_dir}/replay_convert_test.cpp)
# The stand-in encoders (lossless H.264 and FLAC) the replay's sink-writer double encodes with; their
# decoding by ffmpeg is a native-only test (native_tests.cmake).
set(replay_codec_sources ${replay_dir}/replay_h264_pcm.cpp ${replay_dir}/replay_flac_verbatim.cpp)
list(APPEND VORLITH_CORE_TESTS
    ${replay_codec_sources}
    ${replay_dir}/replay_h264_pcm_test.cpp
    ${replay_dir}/replay_flac_verbatim_test.cpp)
# The whole-system loopback double of --system-audio (under Wine).
list(APPEND VORLITH_WIN_TESTS
    ${replay_dir}/replay_system_audio.cpp
    ${replay_dir}/replay_system_audio_win_test.cpp)
if(NOT WIN32)
    return()
endif()

set(replay_sources
    ${replay_dir}/replay_main.cpp
    ${replay_dir}/replay_gpu_stages.cpp
    ${replay_dir}/replay_convert.cpp
    ${replay_dir}/replay_resize.cpp
    ${replay_dir}/replay_sink_writer.cpp
    ${replay_dir}/replay_system_audio.cpp
    ${replay_dir}/replay_stand_in_encoders.cpp
    ${replay_codec_sources}
    ${replay_dir}/../encode/media_sink_writer_double.cpp
    ${replay_dir}/../encode/encoder_property_double.cpp
    ${replay_dir}/../capture/capture_doubles.cpp
    ${VORLITH_REPLAY_AUDIO_SOURCES})
add_executable(vorlith_replay ${replay_sources})
target_link_libraries(vorlith_replay PRIVATE vorlith_win mfplat mfreadwrite evr)
target_include_directories(vorlith_replay PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_options(vorlith_replay PRIVATE -municode)

# scripts/bench.sh: the conversion's cost per frame under Wine.
add_executable(replay_convert_benchmark ${replay_dir}/replay_convert_benchmark.cpp ${replay_dir}/replay_convert.cpp
                                        ${replay_dir}/replay_resize.cpp
                                        ${CMAKE_SOURCE_DIR}/src/encode/convert_reference.cpp)
target_include_directories(replay_convert_benchmark PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)

# One short replay end to end. It starts its own Wine environment and plays in real time, so it runs
# alone.
add_test(NAME replay.smoke COMMAND ${replay_dir}/replay_smoke.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(replay.smoke PROPERTIES RUN_SERIAL TRUE TIMEOUT 600 ENVIRONMENT VORLITH_BUILD_DIR=${CMAKE_BINARY_DIR})

# The measurements of replayed outputs against their inputs.
if(EXISTS ${replay_dir}/replay_checks.cmake)
    include(${replay_dir}/replay_checks.cmake)
endif()
