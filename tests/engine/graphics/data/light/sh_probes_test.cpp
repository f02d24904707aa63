// Spherical-harmonic light probes: the ".shp" file (round trip, refused headers and counts), the cube-map
// projection (a white sky, the texel formats, refused images), and the general basis against the fixed
// nine-term table.
#include "engine/graphics/data/light/qv_SHProbes.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_ScratchImage.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace sh_probes_test {

// Sends known probes through the save, load, byte-level and projection functions and compares the
// results bit for bit or within a tolerance. Probe derives its sample data from one seed, so a
// test can rebuild an expected value instead of keeping a copy, and SameProbe compares two whole
// probes. The file tests run on ProbeFiles, which initialises file access and owns a temporary
// folder. The projection tests take their pixels from CubeImage in memory, and the basis tests
// call the mathematics directly.
qvSHProbe Probe(float seed) {
    qvSHProbe probe;
    for (int i = 0; i < 3; ++i) probe.position[i] = seed + static_cast<float>(i);
    probe.value = static_cast<std::uint32_t>(seed * 10.0f);
    // The factor i * 3 + c runs from 0 to 26, so a non-zero seed gives each term and channel its
    // own value and a swap shows. With seed 1.5, coefficients[2][1] is 1.5 * 0.01 * 7 = 0.105.
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 3; ++c) probe.coefficients[i][c] = seed * 0.01f * static_cast<float>(i * 3 + c);
    return probe;
}

// Compares raw bytes, with no tolerance: 0 and -0 differ. That suits checks that a probe came
// back, or stayed, unchanged.
bool SameProbe(const qvSHProbe& a, const qvSHProbe& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ProbeFiles : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    qv_test::TempFolder folder{"qv_shp"};
};

TEST_F(ProbeFiles, TwoProbesRoundTripThroughTheirFile) {
    const std::vector<qvSHProbe> saved = {Probe(1.5f), Probe(-7.0f)};
    // The name passed in ends in .txt, but the file is read back as .shp, and the load further
    // down passes no extension at all. Both functions settle the extension themselves.
    qv_SHProbes_Save((folder / "spherical_harmonic_dump_0001.txt").c_str(), saved);
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(folder / "spherical_harmonic_dump_0001.shp");
    // Five 32-bit header words make 20 bytes, and two records of 124 bytes make 248.
    ASSERT_EQ(bytes.size(), 20u + 248u);
    const std::uint32_t header[5] = {0x30504853u, 256, 8, 124, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + 4 * i), header[i]) << i;
    EXPECT_EQ(std::memcmp(bytes.data(), "SHP0", 4), 0);
    // 20 skips the header and 12 the three position floats, which lands on the first record's
    // value: 15 for seed 1.5.
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + 20 + 12), saved[0].value);

    std::vector<qvSHProbe> loaded;
    EXPECT_EQ(qv_SHProbes_Load((folder / "spherical_harmonic_dump_0001").c_str(), loaded), 2u);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(SameProbe(loaded[0], saved[0]));
    EXPECT_TRUE(SameProbe(loaded[1], saved[1]));
    // A load that fails returns 0 and keeps the two probes from the load before it.
    EXPECT_EQ(qv_SHProbes_Load((folder / "missing").c_str(), loaded), 0u);
    EXPECT_EQ(loaded.size(), 2u);
    qv_SHProbes_Save((folder / "no/such/folder/x").c_str(), saved);  // nothing happens
}

TEST_F(ProbeFiles, FilesThatAreNotProbeFilesLoadNothingAndLeaveTheList) {
    const std::vector<std::uint8_t> good = qv_SHProbes_WriteBytes({Probe(2.0f), Probe(3.0f)});
    struct Case {
        const char* name;
        std::size_t word;    // the header word changed (or the size cut to when cut)
        std::uint32_t value;
        bool cut;
    };
    // The unchanged file is 20 + 2 * 124 = 268 bytes. A count of 3 asks for one record more than
    // it holds, a cut to 204 bytes leaves 60 bytes of the second record, and a cut to 14 ends
    // inside the header.
    const Case cases[] = {
        {"other magic", 0, 0x31504853u, false}, {"word 256", 1, 255, false},   {"word 8", 2, 9, false},
        {"record size 128", 3, 128, false},      {"count past the file", 4, 3, false},
        {"a count that would ask for gigabytes", 4, 0x7FFFFFFFu, false},       {"cut record", 20 + 124 + 60, 0, true},
        {"cut header", 14, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        if (c.cut) {
            bytes.resize(c.word);
        } else {
            // Overwrites one header word, low byte first. Word 4 covers bytes 16 to 19, so a count
            // of 3 is stored there as 3, 0, 0, 0.
            for (int i = 0; i < 4; ++i) bytes[c.word * 4 + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        // The list starts with one probe, so a refused read that cleared it or added to it would
        // show.
        std::vector<qvSHProbe> list = {Probe(9.0f)};
        EXPECT_EQ(qv_SHProbes_ReadBytes(bytes.data(), bytes.size(), list), 0u);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(SameProbe(list[0], Probe(9.0f)));
    }
    std::vector<qvSHProbe> list;
    // The untouched bytes load, so the refusals above come from the change each case made.
    EXPECT_EQ(qv_SHProbes_ReadBytes(good.data(), good.size() + 0, list), 2u);
    qv_test::WriteBytes(folder / "odd.shp", std::vector<std::uint8_t>(good.begin(), good.begin() + 30));
    EXPECT_EQ(qv_SHProbes_Load((folder / "odd").c_str(), list), 0u);
    EXPECT_EQ(list.size(), 2u);
}

// ---- Projection -----------------------------------------------------------------------------------------

// A cube map image of six side x side faces in one row, every texel the given bytes.
struct CubeImage {
    CubeImage(int side, std::uint32_t format, const std::vector<std::uint8_t>& texel) {
        bytes.reserve(static_cast<std::size_t>(side) * side * 6 * texel.size());
        for (int i = 0; i < side * side * 6; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
        image.width = static_cast<std::size_t>(side) * 6;
        image.height = static_cast<std::size_t>(side);
        image.format = format;
        image.rowPitch = image.width * texel.size();
        image.slicePitch = image.rowPitch * image.height;
        // The image points into this object's own vector, so it is valid only while the CubeImage
        // lives, and a copied CubeImage would still point at the source's pixels.
        image.pixels = bytes.data();
    }
    std::vector<std::uint8_t> bytes;
    qvTex::Image image{};
};

std::vector<std::uint8_t> FloatTexel(float r, float g, float b) {
    std::vector<std::uint8_t> out;
    for (float value : {r, g, b, 1.0f}) QV::PutF32(out, value);
    return out;
}

TEST(ProbeProjection, AWhiteSkyGivesTheConstantTermAndTheWarpsPoleTerm) {
    CubeImage white(16, QVDXGI_FORMAT_R32G32B32A32_FLOAT, FloatTexel(1.0f, 1.0f, 1.0f));
    // Starts from non-zero coefficients in terms 1 to 8, so the near-zero checks also show that
    // the projection replaces old values and doesn't add to them.
    qvSHProbe probe = Probe(4.0f);
    ASSERT_TRUE(qv_SH_ProjectCubeMap(&white.image, &probe));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(probe.coefficients[0][c], 1.0f, 1e-4f) << "the texel solid angles sum to 4 pi";
        EXPECT_NEAR(probe.coefficients[6][c], 0.2414f, 1e-3f) << "the warp shifts weight toward the poles";
        // In the table of the basis test these terms flip sign when an axis is mirrored or, for
        // term 8, when x and z are swapped. Over a uniform sky their parts cancel.
        for (int i : {1, 2, 3, 4, 5, 7, 8}) EXPECT_NEAR(probe.coefficients[i][c], 0.0f, 1e-4f) << i;
    }
    EXPECT_EQ(probe.position[0], 4.0f) << "the position stays";
    EXPECT_EQ(probe.value, 40u);
}

TEST(ProbeProjection, TexelFormatsReadTheirColours) {
    // An 8-bit texel 0x80FF0000 reads as red 1: coefficient 0 only in the red channel.
    CubeImage red(4, QVDXGI_FORMAT_R8G8B8A8_UNORM, {0x00, 0x00, 0xFF, 0x80});
    qvSHProbe probe;
    ASSERT_TRUE(qv_SH_ProjectCubeMap(&red.image, &probe));
    EXPECT_GT(probe.coefficients[0][0], 0.99f);
    EXPECT_EQ(probe.coefficients[0][1], 0.0f);
    EXPECT_EQ(probe.coefficients[0][2], 0.0f);
    // Halves: green 0.5 (0x3800), blue 2 (0x4000).
    std::vector<std::uint8_t> half;
    for (std::uint16_t value : {std::uint16_t{0}, std::uint16_t{0x3800}, std::uint16_t{0x4000}, std::uint16_t{0x3C00}})
        QV::PutU16(half, value);
    CubeImage halves(4, QVDXGI_FORMAT_R16G16B16A16_FLOAT, half);
    ASSERT_TRUE(qv_SH_ProjectCubeMap(&halves.image, &probe));
    // The same probe held more than 0.99 here after the red image, so an exact 0 means it was
    // overwritten.
    EXPECT_EQ(probe.coefficients[0][0], 0.0f);
    // The ratio 2 / 0.5 = 4 tests the decoded halves without depending on the projection's own
    // scale.
    EXPECT_NEAR(probe.coefficients[0][2] / probe.coefficients[0][1], 4.0f, 1e-4f);
}

TEST(ProbeProjection, ImagesItCannotReadLeaveTheProbe) {
    const qvSHProbe before = Probe(5.0f);
    // The texel has 8 bytes, as for half floats, so what sets this image apart is its format
    // number.
    CubeImage other(4, QVDXGI_FORMAT_R16G16B16A16_FLOAT + 1, {1, 2, 3, 4, 5, 6, 7, 8});
    CubeImage narrow(4, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 2, 3, 4});
    narrow.image.width = 4 * 5;  // five faces only
    const qvTex::Image* images[] = {&other.image, &narrow.image, nullptr};
    for (const qvTex::Image* image : images) {
        qvSHProbe probe = before;
        EXPECT_FALSE(qv_SH_ProjectCubeMap(image, &probe));
        EXPECT_TRUE(SameProbe(probe, before));
    }
}

TEST(ProbeProjection, FacesDirectionsAndSolidAngles) {
    qvV3 axis{7.0f, 7.0f, 7.0f};
    const qvV3 axes[6] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int face = 0; face < 6; ++face) {
        // The even faces give the positive x, y and z axes and the odd ones the zero vector. As
        // axis carries over from the face before, those zeros must really be written.
        qv_SH_FaceAxis(face, &axis);
        EXPECT_EQ(axis.x, axes[face].x);
        EXPECT_EQ(axis.y, axes[face].y);
        EXPECT_EQ(axis.z, axes[face].z);
    }
    axis = {7.0f, 7.0f, 7.0f};
    qv_SH_FaceAxis(6, &axis);
    EXPECT_EQ(axis.x, 7.0f) << "nothing written past the last face";
    const qvV3 centre = qv_SH_CubeTexelDirection(2, 0.0f, 0.0f);
    EXPECT_EQ(centre.y, 1.0f);
    // The face vector isn't normalised: z stays at -1 whatever the two face coordinates are, and
    // here x is the first one negated.
    const qvV3 v = qv_SH_CubeFaceVector(5, 0.25f, -0.5f);
    EXPECT_EQ(v.x, -0.25f);
    EXPECT_EQ(v.y, -0.5f);
    EXPECT_EQ(v.z, -1.0f);
    // One face seen whole is a sixth of the sphere.
    EXPECT_NEAR(qv_SH_TexelSolidAngle(0.0f, 0.0f, 1.0f), 12.566371f / 6.0f, 1e-5f);
    // The product of the arguments, 1e60, is past the range of a float, yet the result must be the
    // finite limit of minus pi / 2.
    EXPECT_FLOAT_EQ(qv_SH_AreaElement(-1e30f, 1e30f), -1.5707964f);
}

// ---- Basis ----------------------------------------------------------------------------------------------

TEST(ProbeBasis, TheGeneralBasisAgreesWithTheFixedTable) {
    // The table's terms as (l, m, sign) with the pole along y and the azimuth measured from x toward z.
    struct Term {
        int l, m;
        float sign;
    };
    // The sign is -1 exactly where m is odd: the general basis carries the factor (-1)^m, the
    // Condon-Shortley phase, which the table leaves out.
    const Term terms[9] = {{0, 0, 1}, {1, -1, -1}, {1, 0, 1}, {1, 1, -1}, {2, -2, 1},
                           {2, -1, -1}, {2, 0, 1}, {2, 1, -1}, {2, 2, 1}};
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int sample = 0; sample < 1000; ++sample) {
        qvV3 d{unit(random), unit(random), unit(random)};
        // The basis takes d.y as the cosine of the polar angle, which holds only for a vector of
        // length 1.
        d.Normalise();
        const float table[9] = {0.2820948f, 0.48860252f * d.z, 0.48860252f * d.y, 0.48860252f * d.x,
                                1.0925485f * d.z * d.x, 1.0925485f * d.z * d.y, 0.31539157f * (3 * d.y * d.y - 1),
                                1.0925485f * d.x * d.y, 0.54627424f * (d.x * d.x - d.z * d.z)};
        const float phi = std::atan2(d.z, d.x);
        for (int i = 0; i < 9; ++i) {
            const float general = terms[i].sign * qv_SH_Basis(terms[i].l, terms[i].m, d.y, phi);
            ASSERT_NEAR(general, table[i], 1e-5f) << "term " << i << " sample " << sample;
        }
    }
    // 12! is the largest factorial that fits in 32 bits. Past it the function answers 0, so a
    // caller must keep l + m at 12 or below.
    EXPECT_EQ(qv_SH_Factorial(12), 479001600.0);
    EXPECT_EQ(qv_SH_Factorial(13), 0.0);
    // With l = m = 6 the formula has 2l + 1 = 13 above and 4 pi times (l + m)! = 12! below, which
    // is the top of the factorial's range.
    EXPECT_NEAR(qv_SH_Normalisation(6, 6), std::sqrt(13.0 / (12.566371 * 479001600.0)), 1e-12);
    EXPECT_NEAR(qv_SH_Legendre(3, 0, 0.5f), 0.5f * (5 * 0.125f - 3 * 0.5f), 1e-6f);
}

TEST(ProbeHalves, HalvesConvertExactlyAndKeepNaNPayloads) {
    EXPECT_EQ(qv_HalfToFloat(0x0000), 0.0f);
    // The smallest subnormal half, which has no implicit leading one and needs its own path in a
    // conversion.
    EXPECT_EQ(qv_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(qv_HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(qv_HalfToFloat(0xFC00), -INFINITY);
    const float nan = qv_HalfToFloat(0x7C15);
    std::uint32_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_TRUE(std::isnan(nan));
    // The half's 10 mantissa bits move to the top of the float's 23, hence the shift by 13. 0x15
    // leaves the quiet bit clear, so a conversion that quietens the NaN would fail here.
    EXPECT_EQ(bits & 0x7FFFFFu, 0x15u << 13) << "the payload is kept";
}

}  // namespace sh_probes_test
