list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/output_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/start_stop_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stop_outcome_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_target_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/long_paths_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recording_files_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/manifest_saving_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/planted_links_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stop_conclusion_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/recording_road_win_test.cpp)
