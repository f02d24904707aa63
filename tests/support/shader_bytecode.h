// Compiled-shader images for tests of the device: a shader container of one program chunk whose version
// token names the program kind, with a few words of program after it, its checksum sealed
// (platform/d3d11/qvD3D_ShaderContainer.h).
#pragma once

#include <cstdint>
#include <vector>

#include <xxhash.h>

#include "tests/support/byte_builder.h"

namespace qv_test {

// Writes the checksum of the bytes as they stand, so that a test that altered a field sees the field's
// own check rather than the checksum's.
inline void SealShaderBytecode(std::vector<std::uint8_t>& bytes) {
    constexpr std::size_t kChecksumStart = 20;  // the checksum covers everything after the header's checksum
    const std::uint32_t sum = bytes.size() < kChecksumStart ? 0 : XXH32(bytes.data() + kChecksumStart, bytes.size() - kChecksumStart, 0);
    for (int i = 0; i < 4 && bytes.size() >= 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// A container with one "SHEX" chunk for a program of the kind (0 pixel, 1 vertex, 2 geometry), version 5.0.
inline std::vector<std::uint8_t> ShaderBytecode(std::uint32_t programKind) {
    constexpr std::uint32_t kHeader = 32 + 4;  // the header and one chunk offset
    constexpr std::uint32_t kProgramWords = 3;
    const std::uint32_t total = kHeader + 8 + kProgramWords * 4;
    Bytes b;
    b.Text("DXBC").Zeros(16).U32(1).U32(total).U32(1).U32(kHeader);
    b.Text("SHEX").U32(kProgramWords * 4).U32(programKind << 16 | 0x50).U32(kProgramWords).U32(0);
    SealShaderBytecode(b.b);
    return b.b;
}

}  // namespace qv_test
