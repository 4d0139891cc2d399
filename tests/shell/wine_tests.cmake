# This suite changes the prefix's Windows build number for a moment: nothing else may run meanwhile.
set_tests_properties(wine.win_tests.StartupOldBuild PROPERTIES RUN_SERIAL TRUE)
# A DLL that announces every load of it (tests/data/planted_dll_marker.cpp), built beside the test
# program; the planted-DLL suite copies it beside vorlith.exe under a system DLL's name.
add_library(planted_dll_marker SHARED ${CMAKE_SOURCE_DIR}/tests/data/planted_dll_marker.cpp)
set_target_properties(planted_dll_marker PROPERTIES PREFIX "")
add_dependencies(win_tests planted_dll_marker)
