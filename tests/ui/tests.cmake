list(APPEND VORLITH_CORE_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/dialog_template_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hud_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_dialog_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/region_countdown_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_rules_test.cpp)
list(APPEND VORLITH_WIN_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/about_donate_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialog_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hud_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlays_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_win_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/preflight_preview_test.cpp)
