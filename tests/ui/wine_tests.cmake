# The clipboard is shared by every process on the display: the suites that write and read it never run
# beside each other.
set_tests_properties(wine.win_tests.Clipboard wine.win_tests.DonateDialog PROPERTIES RESOURCE_LOCK clipboard)
