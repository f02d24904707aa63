// Compiled-shader images for tests of the device: a shader container of one program chunk whose version
// token names the program kind, with a few words of program after it. The checksum is left zero (the
// headless device does not check it).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/byte_builder.h"

namespace qv_test {

// A container with one "SHEX" chunk for a program of the kind (0 pixel, 1 vertex, 2 geometry), version 5.0.
inline std::vector<std::uint8_t> ShaderBytecode(std::uint32_t programKind) {
    constexpr std::uint32_t kHeader = 32 + 4;  // the header and one chunk offset
    constexpr std::uint32_t kProgramWords = 3;
    const std::uint32_t total = kHeader + 8 + kProgramWords * 4;
    Bytes b;
    b.Text("DXBC").Zeros(16).U32(1).U32(total).U32(1).U32(kHeader);
    b.Text("SHEX").U32(kProgramWords * 4).U32(programKind << 16 | 0x50).U32(kProgramWords).U32(0);
    return b.b;
}

}  // namespace qv_test
