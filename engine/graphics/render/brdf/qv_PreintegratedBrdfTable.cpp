// The split-sum integration and the header text of its table.
#include "engine/graphics/render/brdf/qv_PreintegratedBrdfTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QV::Graphics {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;
constexpr int kValuesPerLine = 20;

// The cast truncates rather than rounds, so 0.5 becomes 32767 and only a clamped 1.0 reaches
// 65535.
std::uint16_t ToUnorm16(float value) {
    return static_cast<std::uint16_t>(std::clamp(value, 0.0f, 1.0f) * 65535.0f);
}

float Saturate(float value) { return std::clamp(value, 0.0f, 1.0f); }

// The preamble's lines keep their trailing blanks: the text is compared byte for byte.
constexpr const char* kPreamble =
    "#pragma once\n"
    "#define HAVE_PRE_INTEGRATED_BRDF_HEADER 1 \n"
    "#define PRE_INTEGRATED_BRDF_WIDTH %d \n"
    "#define PRE_INTEGRATED_BRDF_HEIGHT %d \n"
    "#define PRE_INTEGRATED_BRDF_CHANNEL_COUNT 2 \n"
    "#define PRE_INTEGRATED_BRDF_PIXEL_COUNT (PRE_INTEGRATED_BRDF_WIDTH*PRE_INTEGRATED_BRDF_HEIGHT) \n"
    "#define PRE_INTEGRATED_BRDF_PITCH (PRE_INTEGRATED_BRDF_WIDTH * sizeof(qvU16) * 2) \n"
    "#define PRE_INTEGRATED_BRDF_SIZE (PRE_INTEGRATED_BRDF_HEIGHT * PRE_INTEGRATED_BRDF_PITCH) \n";
// This part is appended as plain text and never passes through snprintf, so it takes no format
// arguments.
constexpr const char* kArrayOpen =
    "const static qvU16 g_pre_integrated_brdf_buffer[PRE_INTEGRATED_BRDF_PIXEL_COUNT*PRE_INTEGRATED_BRDF_CHANNEL_COUNT] "
    "= {";
// The preamble formats into a buffer of this size.
constexpr std::size_t kPreambleBytes = 4096;

}  // namespace

// Mirrors the bits of the index about the binary point, lowest bit first: index 6 (binary 110)
// gives 0.25 + 0.125 = 0.375. The half added to the index keeps v strictly between 0 and 1 for
// every index below 1024.
BrdfSamplePoint qv_Brdf_SamplePoint(std::uint32_t index) {
    float inverse = 0.0f;
    float weight = 0.5f;
    for (std::uint32_t bits = index; bits != 0; bits >>= 1, weight *= 0.5f)
        if (bits & 1u) inverse += weight;
    return {inverse, (static_cast<float>(index) + 0.5f) / static_cast<float>(kQvBrdfSampleCount)};
}

BrdfHalfVector qv_Brdf_ImportanceSample(float roughness, BrdfSamplePoint point) {
    const float a = roughness * roughness;
    const float phi = kTwoPi * point.u;
    // Inverts the GGX distribution for v. At roughness 1 it reduces to sqrt(1 - v); smaller values
    // crowd the vectors around the z axis, which is the surface normal. Since v stays below 1, the
    // denominator stays positive.
    const float cosTheta = std::sqrt((1.0f - point.v) / ((a * a - 1.0f) * point.v + 1.0f));
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    return {std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta};
}

// Works in a frame whose normal is z, with the view vector in the xz plane. The view cosine must
// be above zero, because it is a divisor below.
void qv_Brdf_IntegrateTexel(float roughness, float viewCosine, float* scale, float* bias) {
    const float c = roughness * roughness;
    const float vx = std::sqrt(std::max(0.0f, 1.0f - viewCosine * viewCosine));
    const float vz = viewCosine;
    const float viewTerm = std::sqrt(viewCosine * viewCosine * (1.0f - c) + c) + viewCosine;
    float a = 0.0f;
    float b = 0.0f;
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kQvBrdfSampleCount); ++i) {
        const BrdfHalfVector h = qv_Brdf_ImportanceSample(roughness, qv_Brdf_SamplePoint(i));
        const float rawVoH = vx * h.x + vz * h.z;
        // This is the z component of the view vector reflected about h. It needs the unclamped dot
        // product, since clamping that first would change the direction.
        const float noL = Saturate(2.0f * rawVoH * h.z - viewCosine);
        const float noH = Saturate(h.z);
        const float voH = Saturate(rawVoH);
        // Directions below the surface add nothing but still count in the final division by 1024.
        // The skip also prevents a division by zero: when h.z is 0, noL is 0 as well.
        if (noL <= 0.0f) continue;
        const float g = 4.0f * viewCosine * noL / ((std::sqrt(noL * noL * (1.0f - c) + c) + noL) * viewTerm);
        // The distribution term has cancelled against the sampling density, which leaves only
        // shadowing and these cosines.
        const float gv = g * voH / (noH * viewCosine);
        // Schlick's Fresnel weight splits each sample: the part multiplied by the specular colour
        // goes to the scale, the remainder to the bias.
        const float fc = std::pow(1.0f - voH, 5.0f);
        a += (1.0f - fc) * gv;
        b += fc * gv;
    }
    *scale = a / static_cast<float>(kQvBrdfSampleCount);
    *bias = b / static_cast<float>(kQvBrdfSampleCount);
}

std::vector<std::uint16_t> GeneratePreintegratedBrdf(int size) {
    if (size < 1) return {};
    const auto n = static_cast<std::size_t>(size);
    std::vector<std::uint16_t> table(n * n * 2);
    for (std::size_t row = 0; row < n; ++row) {
        // Counting from 1 keeps the cosine off zero; with N = 128 the rows run from 0.0078125 to
        // 1.
        const float viewCosine = static_cast<float>(row + 1) / static_cast<float>(size);
        for (std::size_t column = 0; column < n; ++column) {
            const float roughness = static_cast<float>(column + 1) / static_cast<float>(size);
            float scale = 0.0f;
            float bias = 0.0f;
            qv_Brdf_IntegrateTexel(roughness, viewCosine, &scale, &bias);
            const std::size_t at = (row * n + column) * 2;
            table[at] = ToUnorm16(scale);
            table[at + 1] = ToUnorm16(bias);
        }
    }
    return table;
}

std::string qv_Brdf_FormatHeader(const std::vector<std::uint16_t>& table, int size) {
    std::string preamble(kPreambleBytes, '\0');
    // The returned length cuts off the buffer's unused zeros; a formatting error leaves the
    // preamble empty. The formatted text must stay shorter than kPreambleBytes.
    const int length = std::snprintf(preamble.data(), preamble.size(), kPreamble, size, size);
    preamble.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    std::string text = preamble + kArrayOpen;
    char value[16];
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i % kValuesPerLine == 0) text += "\n\t";
        std::snprintf(value, sizeof value, "0x%04X, ", table[i]);
        text += value;
    }
    text += "\n};\n";
    return text;
}

}  // namespace QV::Graphics
