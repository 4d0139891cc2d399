// The real vorlith.exe under Wine with a DLL planted beside it under a system DLL's name, as a
// d3dcompiler_47.dll dropped into Downloads next to the exe would be: the program loads its DLLs
// from System32 only, so the planted one never runs. The planted DLL writes "<its path>.loaded" when
// any process loads it (tests/data/planted_dll_marker.cpp), and Wine, like Windows, prefers a DLL
// beside the exe to its own for a load by plain name.
#include <gtest/gtest.h>

#include <string>

#include "support/win_test_support.h"

using namespace test_support;

namespace {

constexpr DWORD timeout_ms = 20000;

bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The marker DLL is built beside this test program.
std::wstring marker_dll_path() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\planted_dll_marker.dll";
}

class PlantedDllExe : public ::testing::Test {
  protected:
    void SetUp() override {
        exe_ = copy_vorlith_to(dir_.path());
        ASSERT_TRUE(CopyFileW(marker_dll_path().c_str(), planted().c_str(), FALSE))
            << "the marker DLL: " << narrow(marker_dll_path());
        // The marker works: a load by plain name from the exe's folder runs it.
        const HMODULE check = LoadLibraryExW(planted().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        ASSERT_NE(check, nullptr);
        FreeLibrary(check);
        ASSERT_TRUE(file_exists(marker())) << "the marker DLL announces its load";
        ASSERT_TRUE(DeleteFileW(marker().c_str()));
    }
    std::wstring planted() const { return dir_.file(L"d3dcompiler_47.dll"); }
    std::wstring marker() const { return dir_.file(L"d3dcompiler_47.dll.loaded"); }

    TempDir dir_;
    std::wstring exe_;
};

TEST_F(PlantedDllExe, SelfTestCompilesWithTheSystemCompilerAndNeverLoadsThePlantedOne) {
    const ProcessResult run = run_process(exe_, L"--self-test", 180000);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_NE(run.output.find("gpu.compile.resize_horizontal"), std::string::npos)
        << "the self-test reached the shader compile\n"
        << run.output;
    EXPECT_EQ(run.output.find("d3dcompiler_47.dll cannot be loaded"), std::string::npos) << run.output;
    EXPECT_FALSE(file_exists(marker())) << "the planted d3dcompiler_47.dll was loaded";
}

TEST_F(PlantedDllExe, RecordingAttemptNeverLoadsThePlantedCompiler) {
    ASSERT_TRUE(write_file(dir_.file(L"vorlith.ini"),
                           "[vorlith]\r\nWriteDiagnostics=1\r\nShowPreflight=0\r\nStartDelaySec=0\r\n"));
    {
        RunningProcess process(exe_, L"");
        ASSERT_TRUE(process.started());
        const HWND window = wait_for_window(process.id(), L"vorlith_window_class", timeout_ms);
        ASSERT_NE(window, nullptr);
        PostMessageW(window, WM_HOTKEY, 2, 0); // the monitor shortcut
        // The shaders compile in the background from start-up. Wine's compiler builds no compute shader,
        // so there the compile always ends with a trace line; on Windows a good compile writes none.
        const std::wstring trace_path = dir_.file(L"vorlith-runtrace.txt");
        std::string trace;
        for (int i = 0; i < 150 && trace.find("gpu.shader_") == std::string::npos; ++i) {
            Sleep(100);
            trace = read_file(trace_path);
        }
        if (under_wine()) EXPECT_NE(trace.find("gpu.shader_"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("gpu.shader_compiler_missing"), std::string::npos) << trace;
        // The attempt may have left a message box up; the process is ended with the object.
    }
    EXPECT_FALSE(file_exists(marker())) << "the planted d3dcompiler_47.dll was loaded";
}

} // namespace
