// Entry point of vorlith.exe.
#include <windows.h>

#include "shell/startup.h"

// Asks hybrid-graphics laptops to run the program on the discrete GPU. The only export of the exe.
extern "C" {
__declspec(dllexport) DWORD NvOptimusEnablement = 1;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    ExitProcess(static_cast<UINT>(app_run(instance)));
}
