# Shell glue: what starts the subsystems for this run.
list(APPEND VORLITH_WIN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/report_command.cpp)
