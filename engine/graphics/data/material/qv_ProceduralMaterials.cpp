// Materials over the procedural images.
#include "engine/graphics/data/material/qv_ProceduralMaterials.h"

#include <cstring>

#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ProceduralImages.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"

namespace {

// The solid-colour material's flags: 0x80 and 0x1 cleared, 0x4 set.
constexpr std::uint32_t kQvSolidClearFlags = 0x80u | 0x1u;
constexpr std::uint32_t kQvSolidSetFlags = 0x4u;

// The shift binds tighter than the mask, so the byte is moved down first and then isolated:
// 0xFF8000 with shift 8 becomes 0xFF80, and the mask leaves 0x80.
std::uint32_t Channel(std::uint32_t argb, int shift) { return argb >> shift & 0xFFu; }

// Wraps the image as a named material (which holds its own reference) and gives the caller's back.
QV::Material* WrapAsMaterial(const char* name, qvImage* image) {
    // A generator that gives no image ends here with null, before there is a material or a
    // reference to give back.
    if (!image) return nullptr;
    QV::Material* material = qv_Material_CreateDefault(name, image);
    // This has to come after the material has taken its own reference, or the image could lose its
    // last one too early. It runs even when no material came back, so the image is not leaked
    // then.
    qv_Image_Release(image);
    return material;
}

}  // namespace

// As in the other image forms below, the one name goes to both the image and the material, and
// null comes back when the generator makes no image.
QV::Material* qv_Material_CreateLinearRamp(const char* name, int size, int format, const qvColourRamp& ramp) {
    return WrapAsMaterial(name, qv_Image_CreateLinearRamp(size, format, name, ramp));
}

QV::Material* qv_Material_CreateRadialRamp(const char* name, int size, int format, const qvColourRamp& ramp,
                                           int border) {
    return WrapAsMaterial(name, qv_Image_CreateRadialRamp(size, format, name, ramp, border));
}

QV::Material* qv_Material_CreateCheckerOpaque(const char* name, int size, int format, std::uint32_t a,
                                              std::uint32_t b, int columns, int rows) {
    return WrapAsMaterial(name, qv_Image_CreateCheckerOpaque(size, format, name, a, b, columns, rows));
}

QV::Material* qv_Material_CreateGrid(const char* name, int size, int format, std::uint32_t a, std::uint32_t b,
                                     int columns, int rows) {
    return WrapAsMaterial(name, qv_Image_CreateGrid(size, format, name, a, b, columns, rows));
}

QV::Material* qv_Material_CreateNoise(const char* name, int size, int format, std::uint32_t seed) {
    return WrapAsMaterial(name, qv_Image_CreateNoise(size, format, name, seed));
}

QV::Material* qv_Material_CreateRandomBetween(const char* name, int size, int format, std::uint32_t a,
                                              std::uint32_t b) {
    return WrapAsMaterial(name, qv_Image_CreateRandomBetween(size, format, name, a, b));
}

QV::Material* qv_Material_CreateSolidColour(const char* name, const char* description, std::uint32_t rgb) {
    // Tested before the material exists, so this exit has nothing to release; strlen below also
    // needs a real string.
    if (!description) return nullptr;
    QV::Material* material = qv_Material_New(name);
    if (!qv_Material_ReadFromMemory(material, name, description, std::strlen(description), true, nullptr)) {
        // The caller only gets null and could not release the new material, so its reference is
        // dropped here.
        qv_Material_Release(material);
        return nullptr;
    }
    // The flags, name and colour are set after the read, so they win over whatever the text gave.
    // The two masks share no bit, so the order of these two calls does not matter.
    material->SetFlag(kQvSolidClearFlags, false);
    material->SetFlag(kQvSolidSetFlags, true);
    material->SetName(name);
    // For 0xFF8000 the three channels become 1.0, about 0.502 and 0.0; bits 24 to 31 of the word
    // are ignored.
    material->mDiffuseColour[0] = static_cast<float>(Channel(rgb, 16)) / 255.0f;
    material->mDiffuseColour[1] = static_cast<float>(Channel(rgb, 8)) / 255.0f;
    material->mDiffuseColour[2] = static_cast<float>(Channel(rgb, 0)) / 255.0f;
    return material;
}
