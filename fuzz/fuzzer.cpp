// libFuzzer's entry, built once for each target.
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvd::fuzz::KVD_FUZZ_TARGET({data, size});
    return 0;
}
