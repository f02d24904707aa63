// The environment-BRDF image and the header writer.
#include "engine/graphics/render/qv_PreintegratedBrdf.h"

#include <cstring>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/render/brdf/qv_PreintegratedBrdfTable.h"

// The generated header names its element type qvU16; it is given its own namespace so that it meets no
// other declaration of that name.
namespace QV::Graphics::built_in_brdf {
using qvU16 = std::uint16_t;
#include "qv_Preintegrated.himg"
}  // namespace QV::Graphics::built_in_brdf

namespace QV::Graphics {

namespace {

// Fills a new image from the two-channel 16-bit table compiled into this unit, and separately
// generates a table of a chosen size and writes it out as header text. The two paths share no
// state, so writing a header leaves the compiled-in table as it is. A row takes 128 * 2 * 2 = 512
// bytes; the assertion below holds the table to 128 such rows, which the copy loop relies on.
constexpr std::size_t kRowBytes = kQvBrdfBuiltInSize * 2 * sizeof(std::uint16_t);
static_assert(sizeof(built_in_brdf::g_pre_integrated_brdf_buffer) ==
              kQvBrdfBuiltInSize * kQvBrdfBuiltInSize * 2 * sizeof(std::uint16_t));

}  // namespace

const std::uint16_t* qv_Brdf_BuiltInTable() { return built_in_brdf::g_pre_integrated_brdf_buffer; }

qvImage* CreatePreintegratedBrdfImage() {
    qvImage* image = qv_Image_Create(kQvBrdfBuiltInSize, kQvBrdfBuiltInSize, QV_IMAGE_G16R16, kQvBrdfImageFlags,
                                     kQvBrdfImageName, nullptr);
    if (!image) return nullptr;
    if (qv_Image_LockWhole(image, kQvImageLockWrite) != 0 || !image->cpuPixels) {
        qv_Image_Release(image);
        return nullptr;
    }
    const auto* source = reinterpret_cast<const std::uint8_t*>(qv_Brdf_BuiltInTable());
    // Rows are copied one by one because the image's pitch may exceed the row's 512 bytes: with a
    // pitch of 768, row 2 is read at byte 1024 and written at byte 1536.
    for (std::size_t row = 0; row < static_cast<std::size_t>(kQvBrdfBuiltInSize); ++row)
        std::memcpy(image->cpuPixels + row * image->pitch, source + row * kRowBytes, kRowBytes);
    qv_Image_UnlockWhole(image);
    return image;
}

bool WritePreintegratedBrdfHeader(int size) {
    if (size < 1) return false;
    const std::string text = qv_Brdf_FormatHeader(GeneratePreintegratedBrdf(size), size);
    qvFileHandle* file = qv_FOpen(kQvBrdfHeaderName, "wb");
    if (!file) return false;
    const bool written = qv_FWrite(file, text.data(), text.size()) == text.size();
    // The close stands first so that it also runs after a short write; with the operands swapped,
    // a false written would skip it and leave the file open.
    return qv_FClose(file) == 0 && written;
}

}  // namespace QV::Graphics
