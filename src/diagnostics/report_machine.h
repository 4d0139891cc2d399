#pragma once
// What a report finds out about the machine and this program: the adapter table, Windows, the display,
// the identity, and the texts the redaction hides with the system's upper-case table. Windows only.
#include <cstdint>
#include <vector>

#include "diagnostics/report_build.h"
#include "diagnostics/report_redaction.h"
#include "diagnostics/report_text.h"

// The texts to hide in copied logs: the output folder, the settings file, the microphone id, the profile
// folder, the program's folder, the computer name and the user name.
std::vector<RedactionCandidate> report_redaction_candidates(const ReportInputs& inputs);
// The system's simple upper-case mapping of every UTF-16 unit (LCMapStringEx, invariant locale), built
// once; units it cannot map stay themselves.
const uint16_t* system_upcase_table();

// The adapter table (at most 8), with the adapter the GPU encoder would use marked.
void fill_adapter_table(const Settings& settings, ReportRecord& record);
// Windows version, display, architecture, identity and the program's own texts.
void fill_report_machine(const ReportInputs& inputs, ReportMachine& machine);
