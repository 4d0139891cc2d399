# The recording HUD. Portable core: meter decay, texts and the panel's geometry.
list(APPEND VORLITH_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/hud_rules.cpp)
list(APPEND VORLITH_WIN_SOURCES ${CMAKE_CURRENT_LIST_DIR}/hud.cpp ${CMAKE_CURRENT_LIST_DIR}/hud_paint.cpp)
