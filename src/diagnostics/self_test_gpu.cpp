// The self-test's GPU group: the compute shaders compiled as a recording compiles them and run on the
// device through the real stages. Filled in by the next change; for now every check reads missing.
#include "diagnostics/self_test.h"

void self_test_gpu(SelfTest& run, ID3D11Device*) {
    run.lines.push_back({CheckStatus::missing, L"gpu.stages", L"not checked yet", true});
}
