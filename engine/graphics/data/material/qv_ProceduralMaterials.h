// Materials over the procedural images (qv_ProceduralImages.h): each wraps a new square image of the
// generator as a named material on the default effect (the material holds the image; the form gives its
// own reference back), and the solid-colour material read from a description text.
#pragma once

#include <cstdint>

struct qvColourRamp;
namespace QV {
class Material;
}

QV::Material* qv_Material_CreateLinearRamp(const char* name, int size, int format, const qvColourRamp& ramp);
QV::Material* qv_Material_CreateRadialRamp(const char* name, int size, int format, const qvColourRamp& ramp,
                                           int border);
QV::Material* qv_Material_CreateCheckerOpaque(const char* name, int size, int format, std::uint32_t a,
                                              std::uint32_t b, int columns, int rows);
QV::Material* qv_Material_CreateGrid(const char* name, int size, int format, std::uint32_t a, std::uint32_t b,
                                     int columns, int rows);
QV::Material* qv_Material_CreateNoise(const char* name, int size, int format, std::uint32_t seed);
QV::Material* qv_Material_CreateRandomBetween(const char* name, int size, int format, std::uint32_t a,
                                              std::uint32_t b);

// A new material read from the description text (a material file's text), named, its flags with 0x80 and
// 0x1 cleared and 0x4 set, its diffuse colour the RGB word's bytes / 255 (red from bits 16..23). Null
// when the text does not read.
QV::Material* qv_Material_CreateSolidColour(const char* name, const char* description, std::uint32_t rgb);
