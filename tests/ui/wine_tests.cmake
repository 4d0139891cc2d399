# The clipboard is shared by every process on the display: the suites that write and read it never run
# beside each other.
set_tests_properties(wine.win_tests.Clipboard wine.win_tests.DonateDialog PROPERTIES RESOURCE_LOCK clipboard)
# The HUD suite reads the run trace beside the test program, which the trace suite deletes.
set_tests_properties(wine.win_tests.HudPanel wine.win_tests.Trace PROPERTIES RESOURCE_LOCK runtrace)
# It checks that a click on the HUD leaves the foreground window alone; the foreground is shared by
# the whole display, and suites beside it open dialogs and menus that take it.
set_tests_properties(wine.win_tests.HudPanel PROPERTIES RUN_SERIAL TRUE)
# The region overlay covers the whole screen, topmost, and its compositor test paints on the screen;
# the pre-flight suite reads its preview's pixels from the screen. Run side by side, the preview's red
# outline was once read as 0 pixels.
set_property(TEST wine.win_tests.Overlays wine.win_tests.PreflightDialog APPEND PROPERTY RESOURCE_LOCK screen)
# Keyboard focus and the foreground window belong to the whole display: the suites that check where
# focus lands or that bring another process's window to the front never run beside each other (the
# pre-flight dialog once found no focus while another suite activated its own window).
set_property(TEST wine.win_tests.PreflightDialog wine.win_tests.SettingsDialog wine.win_tests.SavedDialog
             wine.win_tests.CaptureStart wine.win_tests.PreflightEnter APPEND PROPERTY RESOURCE_LOCK foreground)
