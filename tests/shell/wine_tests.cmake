# This suite changes the prefix's Windows build number for a moment: nothing else may run meanwhile.
set_tests_properties(wine.win_tests.StartupOldBuild PROPERTIES RUN_SERIAL TRUE)
