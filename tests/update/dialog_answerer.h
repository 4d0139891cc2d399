#pragma once
// Answers the modal dialogs and message boxes that the test thread is blocked in. A helper thread
// takes the steps in order: for each it waits for this process's visible top-level "#32770" window
// with the step's caption, records its static texts, lets the test inspect it, presses the step's
// button by posting its WM_COMMAND, and waits until that window is gone before the next step.
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct DialogStep {
    std::wstring caption;
    int button_id;
    std::function<void(HWND)> inspect = {}; // runs on the helper thread before the button is pressed
};

struct AnsweredDialog {
    bool found = false;
    std::wstring text; // the non-empty static texts joined with "|", in child-window order
};

class DialogAnswerer {
  public:
    explicit DialogAnswerer(std::vector<DialogStep> steps, DWORD timeout_ms = 15000);
    ~DialogAnswerer(); // joins the helper thread
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    // Waits for the helper thread; one entry per step (found = false for a step never seen).
    const std::vector<AnsweredDialog>& results();

  private:
    void run(DWORD timeout_ms);
    std::vector<DialogStep> steps_;
    std::vector<AnsweredDialog> results_;
    std::thread thread_;
};

// The window text of a window or control.
std::wstring window_text(HWND window);

} // namespace test_support
