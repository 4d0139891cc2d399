// Which window a window capture records when one of the program's own windows is in front.
#include <gtest/gtest.h>

#include <vector>

#include "recording/window_target.h"

namespace {

// The baseline user window: visible, with every other fact value-initialised to false; each
// variant below flips exactly one fact.
WindowFacts user_app() {
    WindowFacts w{};
    w.visible = true;
    return w;
}

TEST(WindowTarget, TheUsersWindowIsTakenNeverOneOfOurs) {
    WindowFacts ours = user_app();
    ours.ours = true;
    WindowFacts hidden = user_app(), minimized = user_app(), tool = user_app(), topmost = user_app(),
                empty = user_app(), cloaked = user_app(), shell = user_app();
    hidden.visible = false;
    minimized.minimized = true;
    tool.tool = true;
    topmost.topmost = true;
    empty.empty = true;
    cloaked.cloaked = true;
    shell.shell = true;
    const WindowFacts app = user_app();
    // `foreground` is null when there is no foreground window; `want` is an index into z_order,
    // front first, or one of the sentinels pick_foreground and pick_none.
    struct Case {
        const WindowFacts* foreground;
        std::vector<WindowFacts> z_order;
        int want;
        const char* why;
    };
    // With one of ours in front, the first user window below it is taken; with no foreground
    // window, the first user window from the top.
    const Case cases[] = {
        {&app, {ours, app}, pick_foreground, "the user's window in front is taken as it is"},
        {&ours, {ours, app}, 1, "the saved window in front: the window below it"},
        {&ours, {ours, ours, ours, app}, 3, "a message box over the pre-flight dialog over the saved window"},
        {&ours,
         {ours, topmost, tool, hidden, minimized, empty, cloaked, app},
         7,
         "overlays, the taskbar, hidden, minimized, empty and cloaked windows are passed over"},
        {&ours, {ours, shell}, pick_none, "only the desktop: refused"},
        {&ours, {ours}, pick_none, "nothing but ours: refused"},
        {nullptr, {ours, app}, 1, "no foreground window: the user's topmost window"},
        {nullptr, {app, ours}, 0, "no foreground window: the top window when it is the user's"},
        {nullptr, {}, pick_none, "no window at all"},
    };
    // The empty z_order passes its data() with size 0, which must yield pick_none.
    for (const Case& c : cases)
        EXPECT_EQ(pick_capture_window(c.foreground, c.z_order.data(), c.z_order.size()), c.want) << c.why;
    // Every single-flag variant, and ours, is refused on its own.
    EXPECT_TRUE(is_user_window(app));
    for (const WindowFacts& w : {ours, hidden, minimized, tool, topmost, empty, cloaked, shell})
        EXPECT_FALSE(is_user_window(w));
}

} // namespace
