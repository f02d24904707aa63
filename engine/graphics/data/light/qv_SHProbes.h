// Spherical-harmonic light probes: points of a level that hold its ambient light as third-order
// spherical harmonics (nine coefficients per colour channel), the ".shp" files that store a level's
// probes, the projection of a captured cube map onto a probe, and the general real spherical harmonics.
//
// qvSHProbe, 124 bytes on disk as 31 little-endian 32-bit words:
//
//   offset  field
//   0       position x, y, z (floats)
//   12      one further value of the probe, the game's own (stored as it is)
//   16      coefficients 0..8, each red, green, blue (floats)
//
// Coefficient order and basis, for a unit direction (x, y, z) with Y up: 0.2820948; 0.48860252 z;
// 0.48860252 y; 0.48860252 x; 1.0925485 z x; 1.0925485 z y; 0.31539157 (3 y^2 - 1); 1.0925485 x y;
// 0.54627424 (x^2 - z^2).
//
// ".shp" file, little-endian 32-bit words:
//
//   offset  field
//   0       magic "SHP0" (0x30504853)
//   4       256
//   8       8
//   12      record size, 124
//   16      record count n
//   20      n records of 124 bytes
//
// A file whose header differs, or whose count promises more records than it holds, loads nothing.
//
// Threads: the functions keep no state; a probe list is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class ByteCursor;
}
namespace qvTex {
struct Image;
}

struct qvSHProbe {
    float position[3] = {};
    std::uint32_t value = 0;
    float coefficients[9][3] = {};
};

inline constexpr std::uint32_t kQvSHProbeMagic = 0x30504853u;  // "SHP0"
inline constexpr std::uint32_t kQvSHProbeWordA = 256;
inline constexpr std::uint32_t kQvSHProbeWordB = 8;
inline constexpr std::uint32_t kQvSHProbeRecordSize = 124;
inline constexpr std::size_t kQvSHProbeHeaderSize = 20;

// ---- Files --------------------------------------------------------------------------------------------

// Writes the list to the path with its extension replaced by ".shp"; nothing when it cannot be opened.
void qv_SHProbes_Save(const char* path, const std::vector<qvSHProbe>& list);
// Reads the ".shp" file of the path into the list (resized to its count): the count, or 0 with the list
// untouched for a missing file or one that is not a probe file.
std::uint32_t qv_SHProbes_Load(const char* path, std::vector<qvSHProbe>& list);
// The same over a file's bytes.
std::uint32_t qv_SHProbes_ReadBytes(const std::uint8_t* data, std::size_t size, std::vector<qvSHProbe>& list);
// The whole file's bytes for a list.
std::vector<std::uint8_t> qv_SHProbes_WriteBytes(const std::vector<qvSHProbe>& list);
// The record-size and count words.
void qv_SHProbes_WriteCountHeader(std::vector<std::uint8_t>& out, std::uint32_t recordSize, std::uint32_t count);
bool qv_SHProbes_ReadCountHeader(QV::ByteCursor& in, std::uint32_t* recordSize, std::uint32_t* count);
// One record, word by word.
void qv_SHProbe_Write(std::vector<std::uint8_t>& out, const qvSHProbe& probe);
bool qv_SHProbe_Read(QV::ByteCursor& in, qvSHProbe* probe);

// ---- Projection -----------------------------------------------------------------------------------------

// Projects a cube map whose six square faces lie side by side in one row (face i at columns i*s to
// i*s + s - 1, s the height) onto the probe's coefficients. Texels of DXGI format 2 (four floats), 10
// (four halves) or 28 (four bytes, the colour raised to 1/2.2). False, the probe untouched, without an
// image, for another format, or for an image narrower than its six faces.
bool qv_SH_ProjectCubeMap(const qvTex::Image* image, qvSHProbe* probe);
// Zeroes the 27 coefficients; the position and value stay.
void qv_SH_ClearCoefficients(qvSHProbe* probe);

// ---- Spherical harmonics --------------------------------------------------------------------------------

// The real spherical harmonic of band l (0..6) and order m for the cosine of the polar angle and the
// azimuth: K P for m = 0, sqrt 2 K P cos(m phi) for m > 0, sqrt 2 K P sin(|m| phi) for m < 0.
float qv_SH_Basis(int l, int m, float cosTheta, float phi);
// K(l, m) = sqrt((2l + 1) (l - m)! / (4 pi (l + m)!)).
float qv_SH_Normalisation(int l, int m);
// The associated Legendre polynomial P(l, m) at x, by the standard recurrence.
float qv_SH_Legendre(int l, int m, float x);
// n! for n = 0..12 (0 outside).
double qv_SH_Factorial(int n);
// The unit X, Y or Z axis for faces 0, 2 and 4, the zero vector for faces 1, 3 and 5; nothing is
// written for a face above 5.
void qv_SH_FaceAxis(int face, qvV3* out);
// The unnormalised direction of face coordinates (u, v) in [-1, 1] on a face.
qvV3 qv_SH_CubeFaceVector(int face, float u, float v);
// The projection's direction of a texel: the face vector normalised, its x and z scaled by
// sqrt(1 - y^2), normalised again ((0, 0, 1) when too short).
qvV3 qv_SH_CubeTexelDirection(int face, float u, float v);
// The solid angle of the texel centred at (u, v) with half-size b in face coordinates.
float qv_SH_TexelSolidAngle(float u, float v, float b);
// atan2(x y, sqrt(x^2 + y^2 + 1)), the area element of a cube face.
float qv_SH_AreaElement(float x, float y);
