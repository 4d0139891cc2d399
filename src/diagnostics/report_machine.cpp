/*
 * Gathers what a report states about the machine through DXGI, the registry, the shell and user32:
 * the adapter table with the encoder's adapter marked, each adapter's driver version, the Windows,
 * display and identity texts, and the texts that redaction must hide. fill_adapter_table first
 * finds the encoder's adapter by LUID, then enumerates every adapter and asks each for its driver
 * version, falling back to the display-class registry keys. report_redaction_candidates pairs each
 * folder with its 8.3 form, and system_upcase_table builds, once, the case table that redaction
 * folds with. A failed query leaves its text empty or "unknown"; it does not stop the report.
 */
#include "diagnostics/report_machine.h"

#include <dxgi1_6.h>
#include <d3d11.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <cwchar>
#include <iterator>
#include <utility>
#include <vector>

#include "core/text_format.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/windows_version.h"
#include "diagnostics/report_driver_rules.h"
#include "ui/dialogs/product_info.h"

using Microsoft::WRL::ComPtr;

namespace {

// The LUID of the adapter the encoder would pick: the one EnumAdapterByGpuPreference returns first.
bool encoder_adapter_luid(const Settings& s, LUID& luid) {
    ComPtr<IDXGIFactory> factory;
    if (const HRESULT hr = CreateDXGIFactory(IID_PPV_ARGS(&factory)); FAILED(hr)) {
        trace_call_failed_hr(L"report.adapter_failed", L"CreateDXGIFactory", hr);
        return false;
    }
    ComPtr<IDXGIFactory6> factory6;
    if (FAILED(factory.As(&factory6))) return false; // before Windows 10 1803: nothing is marked
    // The same choice the encoder makes: integrated when HardwarePreferIntegrated is set,
    // otherwise high performance; index 0 is the preferred adapter.
    const DXGI_GPU_PREFERENCE preference =
        s.HardwarePreferIntegrated ? DXGI_GPU_PREFERENCE_MINIMUM_POWER : DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE;
    ComPtr<IDXGIAdapter> adapter;
    DXGI_ADAPTER_DESC desc{};
    if (FAILED(factory6->EnumAdapterByGpuPreference(0, preference, IID_PPV_ARGS(&adapter))) ||
        FAILED(adapter->GetDesc(&desc)))
        return false;
    // The LUID is what fill_adapter_table compares, because the preference order can differ from
    // EnumAdapters1's order.
    luid = desc.AdapterLuid;
    return true;
}

// "DriverVersion" of the display-class key whose "MatchingDeviceId" is one of this adapter's hardware ids
// (the most specific one when several keys match; a second adapter of another device is never taken).
bool registry_driver_version(const DXGI_ADAPTER_DESC1& desc, wchar_t (&out)[65]) {
    // Each subkey of the display-adapter class is one installed display driver.
    HKEY classes = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}", 0,
                      KEY_READ, &classes) != ERROR_SUCCESS)
        return false;
    const AdapterIds ids{desc.VendorId, desc.DeviceId, desc.SubSysId, desc.Revision};
    int best = 0;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD name_length = std::size(name);
        if (RegEnumKeyExW(classes, index, name, &name_length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        wchar_t matching[512] = {};
        // The size leaves the last unit of the zeroed buffer unused, so the text always stays
        // terminated.
        DWORD size = sizeof matching - sizeof(wchar_t);
        if (RegGetValueW(classes, name, L"MatchingDeviceId", RRF_RT_REG_SZ, nullptr, matching, &size) !=
            ERROR_SUCCESS)
            continue;
        const int rank = driver_key_rank(matching, ids);
        // Only a strictly better rank replaces the result, so the most specific match wins
        // whatever the key order: keys ranked 1 and then 4 give the rank-4 version, and a later
        // rank-1 key is skipped.
        if (rank <= best) continue;
        wchar_t version[65] = {};
        DWORD version_size = sizeof version - sizeof(wchar_t);
        // A key whose DriverVersion cannot be read leaves best unchanged, so a lower-ranked key
        // may still supply the version.
        if (RegGetValueW(classes, name, L"DriverVersion", RRF_RT_REG_SZ, nullptr, version, &version_size) !=
            ERROR_SUCCESS)
            continue;
        copy_text(out, std::size(out), version);
        best = rank;
    }
    RegCloseKey(classes);
    // False when no key matched or none had a version; in that case `out` is untouched.
    return best > 0;
}

void driver_version(IDXGIAdapter1* adapter, const DXGI_ADAPTER_DESC1& desc, wchar_t (&out)[65]) {
    // CheckInterfaceSupport answers only for the DXGI device interface; for Direct3D 11's it is
    // documented to fail, which left every report on the registry.
    LARGE_INTEGER umd{};
    if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd))) {
        // QuadPart holds the four 16-bit parts, highest first, that driver_version_text prints.
        copy_text(out, std::size(out), driver_version_text(static_cast<uint64_t>(umd.QuadPart)).c_str());
        return;
    }
    // registry_driver_version writes `out` only on success, so "unknown" is the only other result.
    if (!registry_driver_version(desc, out)) copy_text(out, std::size(out), L"unknown");
}

std::wstring known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) out = path;
    // The caller must free `path` whether the call succeeds or not, and CoTaskMemFree accepts
    // null.
    CoTaskMemFree(path);
    return out;
}

// The 8.3 short form of an existing path ("C:\\Users\\JOHNSM~1", as %TEMP% often holds it); empty when
// it has none (8.3 names can be off for a volume) or the path does not exist.
std::wstring short_path_name(const std::wstring& path) {
    if (path.empty()) return {};
    // The call gets file_api_path's form of the path, and the result is compared below with both
    // that form and `path`.
    const std::wstring api = file_api_path(path);
    std::wstring out(MAX_PATH, L'\0');
    // There are two attempts: MAX_PATH units first, then the size the first call asked for.
    // Example: a 300-unit short path first returns 301, the buffer grows to 301, and the second
    // call returns 300.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = GetShortPathNameW(api.c_str(), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) {
            const DWORD error = GetLastError();
            // A missing path only means there is no short form to hide, so it is not traced.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                trace_call_failed(L"report.short_path_failed", L"GetShortPathNameW", error);
            return {};
        }
        if (n < out.size()) { // the length without the terminator
            out.resize(n);
            // A short form equal to the path adds nothing to hide, so it counts as none.
            return out == api || out == path ? std::wstring() : out;
        }
        out.assign(n, L'\0'); // too small: n is the size needed, terminator included
    }
    return {};
}

std::wstring computer_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = std::size(name);
    // Empty on failure; fill_report_machine then writes "unknown", and build_redaction_list skips
    // an empty candidate.
    return GetComputerNameW(name, &size) ? std::wstring(name) : std::wstring();
}

std::wstring user_name() {
    wchar_t name[257]; // UNLEN + 1
    DWORD size = std::size(name);
    return GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
}

std::wstring windows_text() {
    WindowsVersion version{};
    if (!read_windows_version(version)) return L"unknown";
    wchar_t display_version[64] = {};
    DWORD size = sizeof display_version - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                     L"DisplayVersion", RRF_RT_REG_SZ, nullptr, display_version, &size) != ERROR_SUCCESS)
        display_version[0] = L'\0';
    return report_windows_text(version.major, version.minor, version.build, display_version);
}

std::wstring display_text() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    // GetDpiForSystem is looked up at run time, so the program still starts where user32 does not
    // export it; a missing function or a result of 0 gives 96.
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto get_dpi = user32 ? reinterpret_cast<GetDpiForSystemFn>(
                                      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")))
                                : nullptr;
    UINT dpi = get_dpi ? get_dpi() : 0;
    if (dpi == 0) dpi = 96;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    // A failure is passed on as have_mode, together with the zeroed fields.
    const bool have_mode = EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) != FALSE;
    return report_display_text(have_mode, mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, dpi);
}

// Each byte becomes one UTF-16 unit, which is exact only for ASCII.
std::wstring widen(const char* text) {
    std::wstring out;
    for (; *text; ++text)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*text)); // the build's texts are ASCII
    return out;
}

} // namespace

void fill_adapter_table(const Settings& settings, ReportRecord& record) {
    // Reset first, so every early return leaves an empty table rather than old rows.
    record.adapter_count = 0;
    LUID selected{};
    // The encoder's adapter is looked up only when the hardware encoder is on; otherwise no row is
    // marked.
    const bool have_selected = settings.HardwareEncoder && encoder_adapter_luid(settings, selected);
    ComPtr<IDXGIFactory1> factory;
    if (const HRESULT hr = CreateDXGIFactory1(IID_PPV_ARGS(&factory)); FAILED(hr)) {
        trace_call_failed_hr(L"report.adapter_failed", L"CreateDXGIFactory1", hr);
        return;
    }
    // At most one row is added per index, so adapter_count never exceeds report_adapter_limit.
    for (UINT index = 0; index < report_adapter_limit; ++index) {
        ComPtr<IDXGIAdapter1> adapter;
        // Only DXGI_ERROR_NOT_FOUND ends the list; other failures fall through to the null check
        // below, and that index is skipped.
        if (factory->EnumAdapters1(index, &adapter) == DXGI_ERROR_NOT_FOUND) break;
        DXGI_ADAPTER_DESC1 desc{};
        if (!adapter || FAILED(adapter->GetDesc1(&desc))) continue;
        ReportAdapter& a = record.adapters[record.adapter_count++];
        // Cleared, so a row filled by an earlier report keeps no old text.
        a = ReportAdapter{};
        copy_text(a.description, std::size(a.description), desc.Description);
        a.vendor_id = desc.VendorId;
        a.device_id = desc.DeviceId;
        a.subsys_id = desc.SubSysId;
        a.dedicated_video_memory = desc.DedicatedVideoMemory;
        a.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        // Both halves of the LUID must match.
        a.selected = have_selected && desc.AdapterLuid.LowPart == selected.LowPart &&
                     desc.AdapterLuid.HighPart == selected.HighPart;
        driver_version(adapter.Get(), desc, a.driver_version);
    }
}

void fill_report_machine(const ReportInputs& inputs, ReportMachine& machine) {
    machine.windows = windows_text();
    machine.display = display_text();
    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    machine.native_architecture = system.wProcessorArchitecture;
    machine.computer_name = computer_name();
    // "unknown" instead of empty, as also for the user name and the program path below.
    if (machine.computer_name.empty()) machine.computer_name = L"unknown";
    machine.user_name = user_name();
    if (machine.user_name.empty()) machine.user_name = L"unknown";
    machine.settings_path = inputs.settings_path;
    if (!module_file_path(machine.program_path)) machine.program_path = L"unknown";
    machine.free_space = inputs.free_space;
    machine.version = product_version_wide;
    machine.build_label = widen(build_label);
}

std::vector<RedactionCandidate> report_redaction_candidates(const ReportInputs& inputs) {
    // Each folder also in its 8.3 short form, and the user name as the short profile folder names it.
    std::vector<RedactionCandidate> candidates;
    // Order counts: build_redaction_list keeps only the first redaction_candidate_limit (8)
    // candidates longer than 3 characters, and this list holds at most seven.
    const std::wstring output = inputs.settings.OutputFolder;
    candidates.push_back({output, short_path_name(output)});
    candidates.push_back({inputs.settings_path, short_path_name(inputs.settings_path)});
    // The microphone id is not a path and has no short form.
    candidates.push_back({inputs.settings.MicrophoneDeviceId});
    const std::wstring profile = known_folder(FOLDERID_Profile);
    const std::wstring profile_short = short_path_name(profile);
    candidates.push_back({profile, profile_short});
    std::wstring program;
    // The program's folder is the parent of the module path; it is left out when that path cannot
    // be read.
    if (module_file_path(program)) {
        const std::wstring folder = parent_folder(program);
        candidates.push_back({folder, short_path_name(folder)});
    }
    candidates.push_back({computer_name()});
    const std::wstring user = user_name();
    std::wstring user_short;
    // The user's short form is the last part of the short profile folder. It is taken only when
    // the profile folder's last part equals the user name, ignoring case: a profile ending in
    // "\<name>" whose short form ends in "\<SHORT>~1" gives "<SHORT>~1".
    if (!profile_short.empty() &&
        CompareStringOrdinal(file_name_part(profile.c_str()), -1, user.c_str(), -1, TRUE) == CSTR_EQUAL)
        user_short = file_name_part(profile_short.c_str());
    candidates.push_back({user, user_short});
    return candidates;
}

const uint16_t* system_upcase_table() {
    // Built once, on the thread that makes reports (the user-interface thread or a "--report" run).
    static uint16_t table[65536];
    static bool filled = false;
    if (filled) return table;
    for (uint32_t c = 0; c < 65536; ++c)
        table[c] = static_cast<uint16_t>(c);
    // Surrogates have no case and cannot be mapped one by one, so they stay out of the two runs.
    for (const auto& [first, end] : {std::pair<uint32_t, uint32_t>{1, 0xD800}, {0xE000, 0x10000}}) {
        const int count = static_cast<int>(end - first);
        std::vector<wchar_t> in(static_cast<size_t>(count)), out(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            in[static_cast<size_t>(i)] = static_cast<wchar_t>(first + static_cast<uint32_t>(i));
        // Each run is mapped as one string, so out[i] is the upper case of in[i] only while the
        // lengths agree; unit 0 and the surrogates keep the identity fill.
        const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in.data(), count, out.data(),
                                         count, nullptr, nullptr, 0);
        if (mapped != count) { // a mapping that changes the length cannot be used unit by unit
            trace_call_failed(L"report.upcase_failed", L"LCMapStringEx", GetLastError());
            // This fallback applies to the failed run only: ASCII a-z, the folding redaction also
            // uses with a null table; the rest of the run stays as itself.
            for (uint32_t c = 'a'; c <= 'z'; ++c)
                table[c] = static_cast<uint16_t>(c - 0x20);
            continue;
        }
        for (int i = 0; i < count; ++i)
            table[first + static_cast<uint32_t>(i)] = static_cast<uint16_t>(out[static_cast<size_t>(i)]);
    }
    // Set only after both runs, so later calls return the finished table without rebuilding it.
    filled = true;
    return table;
}
