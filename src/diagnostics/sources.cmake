# The diagnostic report and the self-test. Portable core: the texts, the redaction and the rules (names,
# budget, log tails, forbidden files; the self-test's verdicts and lines).
list(APPEND VORLITH_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/report_driver_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_redaction.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_gpu_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_rules.cpp)

list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/diagnostic_report.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_build.cpp
    ${CMAKE_CURRENT_LIST_DIR}/report_machine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_checks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_encode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_gpu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/self_test_watchdog.cpp)
