# Tests of the replay (scripts/replay.sh): short generated inputs replayed in real time under Wine,
# the output measured against the input by the tools in checks/ (see replay_case.sh there). Each
# entry starts its own Wine environment, so it needs no fixture; RUN_SERIAL keeps the machine quiet
# while it runs in real time. An entry whose replay cannot run here reports itself as skipped.
# Plain scripts on the build machine; registered in the Windows tree, where vorlith_replay.exe is built.
if(NOT WIN32)
    return()
endif()

set(replay_checks_dir ${CMAKE_CURRENT_LIST_DIR}/checks)

# The measuring tools themselves, on outputs faked with ffmpeg (needs ffmpeg and python3 only).
add_test(NAME replay.checks_self_test
    COMMAND ${replay_checks_dir}/self_test.sh ${CMAKE_BINARY_DIR}/replay-checks/self-test)
set_tests_properties(replay.checks_self_test PROPERTIES TIMEOUT 300)

foreach(replay_case testsrc static-motion constant-rate flash-beep audio-tracks scale pause gpu-lost mic-lost crash end-session preflight-test)
    add_test(NAME replay.${replay_case}
        COMMAND ${replay_checks_dir}/replay_case.sh ${replay_case} ${CMAKE_BINARY_DIR}/replay-checks/${replay_case})
    set_tests_properties(replay.${replay_case} PROPERTIES
        RUN_SERIAL TRUE TIMEOUT 240 SKIP_REGULAR_EXPRESSION "replay skipped: "
        ENVIRONMENT VORLITH_BUILD_DIR=${CMAKE_BINARY_DIR})
endforeach()
