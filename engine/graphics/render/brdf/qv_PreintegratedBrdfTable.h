// The split-sum lookup table of image-based specular lighting: for a view cosine and a roughness, the
// scale and bias applied to the specular colour. This file holds only the integration and the header
// text, with no engine dependency, so that the build's host step (tools/brdfgen) writes the built-in
// table with the very code that the engine's own writer and the tests run.
//
// Layout: N x N texels of two unsigned 16-bit values (scale, bias), row by row; row i is the view cosine
// (i + 1) / N, column j the roughness (j + 1) / N. Each value is the clamped result x 65535, truncated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QV::Graphics {

// The number of importance samples per texel.
inline constexpr int kQvBrdfSampleCount = 1024;
// The size of the built-in table.
inline constexpr int kQvBrdfBuiltInSize = 128;
// The file name the header writer produces.
inline constexpr const char* kQvBrdfHeaderName = "qv_Preintegrated.himg";

struct BrdfSamplePoint {
    float u = 0.0f;
    float v = 0.0f;
};
struct BrdfHalfVector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Sample i (< 1024): (radical inverse of i in base 2, (i + 0.5) / 1024).
BrdfSamplePoint qv_Brdf_SamplePoint(std::uint32_t index);
// The GGX half vector of roughness r at the sample point.
BrdfHalfVector qv_Brdf_ImportanceSample(float roughness, BrdfSamplePoint point);
// The (scale, bias) of one texel, before conversion to 16 bits.
void qv_Brdf_IntegrateTexel(float roughness, float viewCosine, float* scale, float* bias);

// The whole table for size N (N x N x 2 values); empty for N < 1.
std::vector<std::uint16_t> GeneratePreintegratedBrdf(int size);
// The source header text of a table of size N: the preamble, then the values twenty to a line.
std::string qv_Brdf_FormatHeader(const std::vector<std::uint16_t>& table, int size);

}  // namespace QV::Graphics
