// The self-test's encoder group: the encoders found for each codec and a short recording through the
// real encoder. Filled in by the next change; for now every check reads missing.
#include "diagnostics/self_test.h"

void self_test_encode(SelfTest& run, ID3D11Device*) {
    run.lines.push_back({CheckStatus::missing, L"encode.recording", L"not checked yet", true});
}
