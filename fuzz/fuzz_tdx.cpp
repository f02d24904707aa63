// Fuzzes the TDX reader: arbitrary bytes read as a TDX image from memory into a headless device texture
// (with the level dropping of a quality profile and the device limit taken from the input), and as a
// container holding one; whatever the bytes, the reader must fail cleanly or make an image whose texture
// the device accepted, and release everything.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_TextureLimits.h"
#include "engine/system/diag/qv_Debug.h"
#include "fuzz/qv_FuzzSupport.h"
#include "platform/d3d11/qvD3D_Types.h"

namespace {

std::string QvFuzzTdxHeader(std::uint16_t side, std::uint16_t levels, std::uint8_t flags2, std::uint32_t code) {
    std::string out;
    qv_fuzz::PutU16(out, kQvTdxVersion);
    qv_fuzz::PutU16(out, side);
    qv_fuzz::PutU16(out, side);
    qv_fuzz::PutU16(out, levels);
    out.push_back('\0');
    out.push_back(static_cast<char>(flags2));
    qv_fuzz::PutU16(out, 0);
    qv_fuzz::PutU32(out, code);
    return out;
}

std::vector<std::string> QvFuzzTdxSeeds() {
    // The first byte is the quality profile, the second picks the device limit; the TDX data follow.
    std::vector<std::string> seeds;
    std::string rgba = QvFuzzTdxHeader(4, 3, 0, 21);
    rgba.append(64 + 16 + 4, '\x40');
    seeds.push_back(std::string("\x01\x00", 2) + rgba);
    std::string dxt = QvFuzzTdxHeader(8, 4, 0x02, 0x31545844);
    qv_fuzz::PutU32(dxt, 2);
    dxt += "xy";
    dxt.append(32 + 8 + 8 + 8, '\x11');
    dxt += rgba;  // a follower
    seeds.push_back(std::string("\x00\x01", 2) + dxt);
    std::string cube = QvFuzzTdxHeader(2, 2, 0x20, 26);
    cube.append(6 * (8 + 2), '\x22');
    seeds.push_back(std::string("\x00\x02", 2) + cube);
    return seeds;
}

bool QvFuzzTdxInit() {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzTdxSeeds());
    qv_fuzz::SilenceLog();
    // An old version is a fatal error in the product; here the reader must come back with false.
    qv_SetContinueAfterError(true);
    qv_ImageMaps_Open();
    QV::GraphicSystem::Get()->GetRenderDevice()->CreateDevice(QVD3D_FEATURE_LEVEL_9_3);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = QvFuzzTdxInit();
    (void)ready;
    if (size < 2) return 0;
    const std::uint32_t limits[] = {0, 64, 4096, 16384};
    qv_SetMaxTextureDimension(limits[data[1] & 3]);
    qvImage* image = qv_Image_Allocate("fuzz");
    image->qualityProfile = static_cast<std::uint8_t>(data[0] & 7);
    qv_Tdx_ReadFromMemory(image, data + 2, size - 2, data[0] & 0x80 ? kQvTdxLoad_FullResolution : 0);
    qv_Image_Release(image);
    const std::uint8_t* entry = nullptr;
    std::size_t entrySize = 0;
    if (qv_Tdx_FindInContainer(data, size, &entry, &entrySize)) {
        qvImage* contained = qv_Image_Allocate("contained");
        qv_Tdx_ReadFromMemory(contained, entry, entrySize, 0);
        qv_Image_Release(contained);
    }
    return 0;
}
