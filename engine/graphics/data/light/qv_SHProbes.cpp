/*
 * Turns probe lists into ".shp" bytes and back, and fills a probe's coefficients from a cube map.
 * Saving and loading wrap the byte-level functions, which go through the same record reader and
 * writer, so the word order there is the file format. The projection walks six faces texel by
 * texel, adds colour times basis times solid angle to the cleared coefficients, and scales the
 * sums once at the end. The general harmonics further down are computed separately from the fixed
 * nine-value basis that the projection uses.
 */
#include "engine/graphics/data/light/qv_SHProbes.h"

#include <cmath>
#include <cstring>

#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_ScratchImage.h"

namespace {

constexpr int kQvSHCoefficients = 9;
constexpr float kQvSHFourPi = 12.566371f;
// The final scale of every projected coefficient.
constexpr float kQvSHProjectionScale = 0.28209478f;
// Colours of 8-bit texels are raised to this power (1 / 2.2).
constexpr float kQvSHGammaToLinear = 0.454545f;
// Below |x y| times this the area element's denominator counts as vanishing.
constexpr float kQvSHAreaEpsilon = 1.4210855e-14f;
constexpr float kQvSHHalfPi = 1.5707964f;

// The nine basis values of a unit direction, in coefficient order.
void Basis9(const qvV3& d, float out[kQvSHCoefficients]) {
    // Y is the polar axis here. Straight up, (0, 1, 0), gives 0.2820948, then 0.48860252 at index
    // 2 and 0.63078314 at index 6, and zero elsewhere. The order is also that of the stored
    // coefficients, so changing it changes the meaning of existing files.
    out[0] = 0.2820948f;
    out[1] = 0.48860252f * d.z;
    out[2] = 0.48860252f * d.y;
    out[3] = 0.48860252f * d.x;
    out[4] = 1.0925485f * d.z * d.x;
    out[5] = 1.0925485f * d.z * d.y;
    out[6] = 0.31539157f * (3.0f * d.y * d.y - 1.0f);
    out[7] = 1.0925485f * d.x * d.y;
    out[8] = 0.54627424f * (d.x * d.x - d.z * d.z);
}

float FloatAt(const std::uint8_t* at) {
    float value;
    // Copying the bytes avoids reading a float through a byte pointer, which need not be aligned
    // for one.
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The colour of a texel by the image's format; false for a format the projection does not read.
bool ReadTexel(const qvTex::Image& image, std::size_t x, std::size_t y, float rgb[3]) {
    switch (image.format) {
        case QVDXGI_FORMAT_R32G32B32A32_FLOAT: {
            const std::uint8_t* at = image.pixels + y * image.rowPitch + x * 16;
            for (int c = 0; c < 3; ++c) rgb[c] = FloatAt(at + 4 * c);
            return true;
        }
        case QVDXGI_FORMAT_R16G16B16A16_FLOAT: {
            const std::uint8_t* at = image.pixels + y * image.rowPitch + x * 8;
            // Three halves are converted and the fourth is left unread, though the 8-byte step
            // still covers it.
            for (int c = 0; c < 3; ++c) rgb[c] = qv_HalfToFloat(QV::LittleEndian::ReadU16(at + 2 * c));
            return true;
        }
        case QVDXGI_FORMAT_R8G8B8A8_UNORM: {
            const std::uint32_t word = QV::LittleEndian::ReadU32(image.pixels + y * image.rowPitch + x * 4);
            rgb[0] = std::pow(static_cast<float>((word >> 16) & 255u) / 255.0f, kQvSHGammaToLinear);
            rgb[1] = std::pow(static_cast<float>((word >> 8) & 255u) / 255.0f, kQvSHGammaToLinear);
            rgb[2] = std::pow(static_cast<float>(word & 255u) / 255.0f, kQvSHGammaToLinear);
            return true;
        }
        default:
            return false;
    }
}

// Must accept exactly the formats ReadTexel handles: the projection checks here once and then
// ignores ReadTexel's result, so a format listed only here would add black texels.
bool IsReadableFormat(std::uint32_t format) {
    return format == QVDXGI_FORMAT_R32G32B32A32_FLOAT || format == QVDXGI_FORMAT_R16G16B16A16_FLOAT ||
           format == QVDXGI_FORMAT_R8G8B8A8_UNORM;
}

// Anything but the two float formats counts as 4 bytes, so the format has to pass IsReadableFormat
// first. The sizes must agree with the column steps in ReadTexel.
std::size_t BytesPerTexel(std::uint32_t format) {
    return format == QVDXGI_FORMAT_R32G32B32A32_FLOAT ? 16 : format == QVDXGI_FORMAT_R16G16B16A16_FLOAT ? 8 : 4;
}

}  // namespace

// ---- Files --------------------------------------------------------------------------------------------

void qv_SHProbes_WriteCountHeader(std::vector<std::uint8_t>& out, std::uint32_t recordSize, std::uint32_t count) {
    QV::PutU32(out, recordSize);
    QV::PutU32(out, count);
}

bool qv_SHProbes_ReadCountHeader(QV::ByteCursor& in, std::uint32_t* recordSize, std::uint32_t* count) {
    return in.ReadU32(recordSize) && in.ReadU32(count);
}

// Three position words, one value word and 27 coefficient words make 31 words, the 124 bytes of
// kQvSHProbeRecordSize; a new field would need that constant and the reader changed too.
void qv_SHProbe_Write(std::vector<std::uint8_t>& out, const qvSHProbe& probe) {
    for (float value : probe.position) QV::PutF32(out, value);
    QV::PutU32(out, probe.value);
    for (const auto& coefficient : probe.coefficients)
        for (float value : coefficient) QV::PutF32(out, value);
}

bool qv_SHProbe_Read(QV::ByteCursor& in, qvSHProbe* probe) {
    QV_ASSERT_MSG(probe, "qv_SHProbe_Read needs its probe");
    // Reading goes into a local so that data ending inside a record leaves the caller's probe as
    // it was.
    qvSHProbe read;
    for (float& value : read.position)
        if (!in.ReadF32(&value)) return false;
    if (!in.ReadU32(&read.value)) return false;
    for (auto& coefficient : read.coefficients)
        for (float& value : coefficient)
            if (!in.ReadF32(&value)) return false;
    *probe = read;
    return true;
}

std::vector<std::uint8_t> qv_SHProbes_WriteBytes(const std::vector<qvSHProbe>& list) {
    std::vector<std::uint8_t> out;
    // Two probes reserve 20 + 2 * 124 = 268 bytes, exactly what is then written.
    out.reserve(kQvSHProbeHeaderSize + list.size() * kQvSHProbeRecordSize);
    QV::PutU32(out, kQvSHProbeMagic);
    QV::PutU32(out, kQvSHProbeWordA);
    QV::PutU32(out, kQvSHProbeWordB);
    qv_SHProbes_WriteCountHeader(out, kQvSHProbeRecordSize, static_cast<std::uint32_t>(list.size()));
    for (const qvSHProbe& probe : list) qv_SHProbe_Write(out, probe);
    return out;
}

std::uint32_t qv_SHProbes_ReadBytes(const std::uint8_t* data, std::size_t size, std::vector<qvSHProbe>& list) {
    QV::ByteCursor in(data, size);
    // Ok() is asked last, after all three reads, so a buffer too short for these words is refused
    // whatever U32 returned.
    if (in.U32() != kQvSHProbeMagic || in.U32() != kQvSHProbeWordA || in.U32() != kQvSHProbeWordB || !in.Ok())
        return 0;
    std::uint32_t recordSize = 0, count = 0;
    if (!qv_SHProbes_ReadCountHeader(in, &recordSize, &count) || recordSize != kQvSHProbeRecordSize) return 0;
    // The count is checked against what the file holds before anything is made from it.
    if (count > in.Left() / kQvSHProbeRecordSize) return 0;
    // With 268 bytes, 248 are left after the header, so a count of 3 has already been refused.
    // Dividing the remainder, not multiplying the count, keeps that test free of overflow. Bytes
    // beyond the promised records are ignored.
    std::vector<qvSHProbe> read(count);
    for (qvSHProbe& probe : read)
        if (!qv_SHProbe_Read(in, &probe)) return 0;
    // The caller's list changes only once every record has been read. A valid file with count 0
    // empties the list and returns 0, so the result alone does not tell it from a refused file.
    list.swap(read);
    return count;
}

void qv_SHProbes_Save(const char* path, const std::vector<qvSHProbe>& list) {
    qvFileHandle* file = qv_FOpenWithExtension(path, ".shp", "wb");
    if (!file) return;
    const std::vector<std::uint8_t> bytes = qv_SHProbes_WriteBytes(list);
    qv_FWrite(file, bytes.data(), bytes.size());
    qv_FClose(file);
}

std::uint32_t qv_SHProbes_Load(const char* path, std::vector<qvSHProbe>& list) {
    qvFileHandle* file = qv_FOpenWithExtension(path, ".shp", "rb");
    if (!file) return 0;
    std::size_t size = 0;
    void* bytes = qv_File_ReadWhole(file, &size, false);
    qv_FClose(file);
    if (!bytes) return 0;
    const std::uint32_t count = qv_SHProbes_ReadBytes(static_cast<const std::uint8_t*>(bytes), size, list);
    // The probes have been copied into the list by now, so nothing refers to the buffer any more.
    qv_Mem_Free(bytes);
    return count;
}

// ---- Projection -----------------------------------------------------------------------------------------

void qv_SH_ClearCoefficients(qvSHProbe* probe) {
    QV_ASSERT_MSG(probe, "qv_SH_ClearCoefficients needs its probe");
    for (auto& coefficient : probe->coefficients)
        for (float& value : coefficient) value = 0.0f;
}

void qv_SH_FaceAxis(int face, qvV3* out) {
    if (face < 0 || face > 5) return;
    *out = qvV3{0.0f, 0.0f, 0.0f};
    if (face == 0) out->x = 1.0f;
    if (face == 2) out->y = 1.0f;
    if (face == 4) out->z = 1.0f;
}

// The component along the face's axis is 1 or -1, and on the four side faces v becomes y. Any
// number outside 0..4 is treated as face 5.
qvV3 qv_SH_CubeFaceVector(int face, float u, float v) {
    switch (face) {
        case 0: return {1.0f, v, -u};
        case 1: return {-1.0f, v, u};
        case 2: return {u, 1.0f, -v};
        case 3: return {u, -1.0f, v};
        case 4: return {u, v, 1.0f};
        default: return {-u, v, -1.0f};
    }
}

qvV3 qv_SH_CubeTexelDirection(int face, float u, float v) {
    qvV3 n = qv_SH_CubeFaceVector(face, u, v);
    n.Normalise();
    // At the horizon y is 0, spread is 1 and the direction stays. Higher up it tilts towards the Y
    // axis: (0.707, 0.707, 0) becomes (0.5, 0.707, 0), then about (0.577, 0.816, 0) once
    // normalised.
    const float spread = std::sqrt(1.0f - n.y * n.y);
    n.x *= spread;
    n.z *= spread;
    n.Normalise();
    return n;
}

float qv_SH_AreaElement(float x, float y) {
    const float xy = x * y;
    const float root = std::sqrt(x * x + y * y + 1.0f);
    if (std::fabs(root) <= std::fabs(xy) * kQvSHAreaEpsilon) return (x < 0.0f) != (y < 0.0f) ? -kQvSHHalfPi : kQvSHHalfPi;
    return std::atan2(xy, root);
}

float qv_SH_TexelSolidAngle(float u, float v, float b) {
    // The area element is an integral from the face centre, so the texel's share is the sum at two
    // opposite corners less the other two. For a whole face (u = v = 0, b = 1) the corners give 4
    // * 0.5236 = 2.0944, a sixth of the sphere's 4 pi.
    return qv_SH_AreaElement(u + b, v + b) + qv_SH_AreaElement(u - b, v - b) - qv_SH_AreaElement(u - b, v + b) -
           qv_SH_AreaElement(u + b, v - b);
}

bool qv_SH_ProjectCubeMap(const qvTex::Image* image, qvSHProbe* probe) {
    if (!image || !image->pixels || !probe || !IsReadableFormat(image->format)) return false;
    // The height is the face size. The width is divided by 6 rather than the side multiplied,
    // which cannot overflow: for height 4, width 23 gives 3 and fails, while 25 passes with its
    // last column unread.
    const std::size_t side = image->height;
    // Six faces must fit the row, and every row its texels.
    if (side == 0 || image->width / 6 < side || image->rowPitch < image->width * BytesPerTexel(image->format))
        return false;
    // The loops below only add, so old sums must go first; clearing after the checks leaves the
    // probe untouched when the image is refused.
    qv_SH_ClearCoefficients(probe);
    // Half a texel in face coordinates, which span 2. With side 4 it is 0.25, and the centres lie
    // at -0.75, -0.25, 0.25 and 0.75.
    const float b = 1.0f / static_cast<float>(side);
    for (int face = 0; face < 6; ++face) {
        for (std::size_t j = 0; j < side; ++j) {
            // Row 0 is the top of the face, so v falls as j grows while u rises with k.
            const float v = 1.0f - (static_cast<float>(j) + 0.5f) * 2.0f * b;
            for (std::size_t k = 0; k < side; ++k) {
                const float u = (static_cast<float>(k) + 0.5f) * 2.0f * b - 1.0f;
                const qvV3 direction = qv_SH_CubeTexelDirection(face, u, v);
                float rgb[3] = {};
                ReadTexel(*image, static_cast<std::size_t>(face) * side + k, j, rgb);
                // Texels near a face's corners cover less of the sphere than central ones. The
                // weights of all six faces add up to 4 pi at any resolution, so brightness does
                // not depend on the image size.
                const float weight = qv_SH_TexelSolidAngle(u, v, b);
                float basis[kQvSHCoefficients];
                Basis9(direction, basis);
                for (int i = 0; i < kQvSHCoefficients; ++i)
                    for (int c = 0; c < 3; ++c) probe->coefficients[i][c] += basis[i] * weight * rgb[c];
            }
        }
    }
    // A cube map of constant colour 1 ends with coefficient 0 at 0.2820948 * 12.566371 *
    // 0.28209478, which is 1.
    for (auto& coefficient : probe->coefficients)
        for (float& value : coefficient) value *= kQvSHProjectionScale;
    return true;
}

// ---- Spherical harmonics --------------------------------------------------------------------------------

double qv_SH_Factorial(int n) {
    static const double kFactorials[13] = {1.0,     1.0,      2.0,       6.0,        24.0,        120.0,      720.0,
                                           5040.0,  40320.0,  362880.0,  3628800.0,  39916800.0,  479001600.0};
    // The limit of 12 is what holds qv_SH_Normalisation to band 6: l + m reaches 12 there, and a
    // larger sum would make its divisor 0.
    return n >= 0 && n <= 12 ? kFactorials[n] : 0.0;
}

float qv_SH_Normalisation(int l, int m) {
    // For l = 1, m = 0 this is 3 / (4 pi), whose root 0.4886 is the factor of the linear terms in
    // Basis9. m must not be negative; qv_SH_Basis passes its magnitude.
    const double ratio = (2.0 * l + 1.0) * qv_SH_Factorial(l - m) / (static_cast<double>(kQvSHFourPi) * qv_SH_Factorial(l + m));
    return static_cast<float>(std::sqrt(ratio));
}

// Needs 0 <= m <= l and x in [-1, 1]. It starts from P(m, m) and climbs one band at a time with m
// fixed.
float qv_SH_Legendre(int l, int m, float x) {
    float pmm = 1.0f;
    if (m > 0) {
        const float root = std::sqrt((1.0f - x) * (1.0f + x));
        float odd = 1.0f;
        for (int i = 1; i <= m; ++i) {
            // The sign flips with each step and the odd factors multiply up: m = 1 gives -root, m
            // = 2 gives 3 root^2.
            pmm *= -odd * root;
            odd += 2.0f;
        }
    }
    if (l == m) return pmm;
    float pmm1 = x * (2.0f * static_cast<float>(m) + 1.0f) * pmm;
    if (l == m + 1) return pmm1;
    float pll = 0.0f;
    for (int ll = m + 2; ll <= l; ++ll) {
        // For l = 2, m = 0 the start values are 1 and x, and the single pass gives (3 x^2 - 1) /
        // 2.
        pll = ((2.0f * static_cast<float>(ll) - 1.0f) * x * pmm1 - static_cast<float>(ll + m - 1) * pmm) /
              static_cast<float>(ll - m);
        pmm = pmm1;
        pmm1 = pll;
    }
    return pll;
}

float qv_SH_Basis(int l, int m, float cosTheta, float phi) {
    constexpr float kSqrt2 = 1.41421356f;
    if (m == 0) return qv_SH_Normalisation(l, 0) * qv_SH_Legendre(l, 0, cosTheta);
    if (m > 0) return kSqrt2 * qv_SH_Normalisation(l, m) * std::cos(static_cast<float>(m) * phi) * qv_SH_Legendre(l, m, cosTheta);
    // A negative order uses the normalisation and polynomial of its magnitude, with sine in place
    // of cosine: m = -2 takes sin(2 phi) and P(l, 2).
    return kSqrt2 * qv_SH_Normalisation(l, -m) * std::sin(static_cast<float>(-m) * phi) * qv_SH_Legendre(l, -m, cosTheta);
}
