// Fuzzes the light-probe file reader with arbitrary bytes: a file that loads is written out again, which
// must give back exactly the bytes its header and records were read from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/data/light/qv_SHProbes.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::vector<std::string> QvFuzzShpSeeds() {
    std::vector<qvSHProbe> probes(2);
    for (std::size_t p = 0; p < probes.size(); ++p) {
        probes[p].position[1] = static_cast<float>(p) + 0.5f;
        probes[p].value = 7u + static_cast<std::uint32_t>(p);
        for (int i = 0; i < 9; ++i) probes[p].coefficients[i][0] = 0.125f * static_cast<float>(i);
    }
    const std::vector<std::uint8_t> two = qv_SHProbes_WriteBytes(probes);
    const std::vector<std::uint8_t> none = qv_SHProbes_WriteBytes({});
    return {std::string(two.begin(), two.end()), std::string(none.begin(), none.end())};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzShpSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<qvSHProbe> list(1);
    const std::uint32_t count = qv_SHProbes_ReadBytes(data, size, list);
    if (count == 0) return 0;
    if (list.size() != count) qv_fuzz::Fail("the list does not hold the records read");
    const std::vector<std::uint8_t> again = qv_SHProbes_WriteBytes(list);
    if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0)
        qv_fuzz::Fail("a probe file writes back differently");
    return 0;
}
