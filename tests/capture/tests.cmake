list(APPEND VORLITH_CORE_TESTS ${CMAKE_CURRENT_LIST_DIR}/capture_crop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frame_slots_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/graphics_device_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/windows_build_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/capture_doubles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/capture_start_win_test.cpp)
if(NOT WIN32)
    vorlith_native_benchmark(frame_path_benchmark ${CMAKE_CURRENT_LIST_DIR}/frame_path_benchmark.cpp
        ${CMAKE_SOURCE_DIR}/src/capture/frame_rules.cpp ${CMAKE_SOURCE_DIR}/src/base/mul_div.cpp)
endif()
