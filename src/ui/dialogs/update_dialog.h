#pragma once
// The modal "Vorlith Update Available" dialog: the latest version, its description, "View Update"
// (opens the https:// download address in the browser) and "Close".
#include <windows.h>

#include "ui/dialogs/update_parse.h"

inline constexpr int update_version_id = 1059;
inline constexpr int update_description_id = 1060;
inline constexpr int update_view_id = 1057;
inline constexpr int update_close_id = 1058;

// Copies version, description and url from `result` and shows the dialog owned by `parent`; returns
// when it is closed.
void show_update_dialog(HWND parent, const UpdateResult* result);
