// Texture-slot transforms.
#include "engine/graphics/render/qv_TextureTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_TexCoordSource.h"
#include "engine/system/time/qv_Time.h"

namespace {

// Makes rotationSpeed count in degrees per second: a speed of 90 at t = 1 gives an angle of about
// 1.5708 radians.
constexpr float kDegreesToRadians = 0.0174533f;

void Set(float out[6], float m0, float m1, float m2, float m3, float m4, float m5) {
    out[0] = m0;
    out[1] = m1;
    out[2] = m2;
    out[3] = m3;
    out[4] = m4;
    out[5] = m5;
}

// Fits the evaluator to the material hook's signature: no explicit matrix is passed, and a null
// source returns false with out untouched.
bool EvaluateAtFrameStart(const QV::TexCoordSource* source, float out[6]) {
    return source && qv_Material_EvaluateTextureTransform(*source, nullptr, qv_Time_GetFrameStart(), out);
}

}  // namespace

bool qv_Material_EvaluateTextureTransform(const QV::TexCoordSource& transform, const float* matrix, float t, float out[6]) {
    bool result = false;
    // The work happens on a copy, so out changes only at the end and only when some kind applied.
    float m[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    // 1. Rotation about the centre, which later kinds replace.
    if (transform.modes & QV::kTexCoordMode_Rotating) {
        const float a = transform.rotationSpeed * t * kDegreesToRadians;
        const float c = std::cos(a), s = std::sin(a);
        const float cu = transform.rotateOffsetU, cv = transform.rotateOffsetV;
        // The last two terms keep the centre where it is. A quarter turn about (0.5, 0.5) gives
        // offsets of about 1 and 0, so (0.5, 0.5) maps to itself and (1, 0.5) to (0.5, 1).
        Set(m, c, s, -s, c, s * cv - c * cu + cu, -s * cu - c * cv + cv);
        result = true;
    }
    const float columns = 1.0f / static_cast<float>(std::max<std::uint8_t>(transform.framesX, 1));
    const float rows = 1.0f / static_cast<float>(std::max<std::uint8_t>(transform.framesY, 1));
    if (matrix) {
        // 2. An explicit matrix.
        Set(m, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]);
        result = true;
    } else if (transform.modes & QV::kTexCoordMode_FlipBookSelect) {
        // 3. A fixed frame: both offsets scale the whole index.
        const float frame = static_cast<float>(transform.flipBookSelectFrame);
        Set(m, columns, 0.0f, 0.0f, rows, frame * columns, frame * rows);
        result = true;
    } else if (transform.modes & QV::kTexCoordMode_FlipBook) {
        // 4. The frame of the clock; the row is not wrapped.
        const auto n = static_cast<std::uint32_t>(static_cast<std::int32_t>(t * transform.frameRate));
        const std::uint32_t across = std::max<std::uint8_t>(transform.framesX, 1);
        // With 4 columns and 2 rows, frame 6 is column 2 of row 1, offsets 0.5 and 0.5. Frame 9 is
        // column 1 of row 2, offsets 0.25 and 1.0, past the last row.
        Set(m, columns, 0.0f, 0.0f, rows, static_cast<float>(n % across) * columns, static_cast<float>(n / across) * rows);
        result = true;
    } else if (transform.modes & (QV::kTexCoordMode_Scrolling | QV::kTexCoordMode_Waving)) {
        // 5. Scrolling and waving together.
        float u = 0.0f, v = 0.0f;
        if (transform.modes & QV::kTexCoordMode_Scrolling) {
            u = transform.scrollX * t;
            v = transform.scrollY * t;
        }
        // The wave is added to the scroll offset. At t = 0 the sine leaves u unmoved while the
        // cosine moves v by its full amplitude.
        if (transform.modes & QV::kTexCoordMode_Waving) {
            u += std::sin(transform.waveFrequencyU * t) * transform.waveAmplitudeU;
            v += std::cos(transform.waveFrequencyV * t) * transform.waveAmplitudeV;
        }
        Set(m, 1.0f, 0.0f, 0.0f, 1.0f, u, v);
        result = true;
    }
    if (result) std::copy(m, m + 6, out);
    return result;
}

void qv_TextureTransform_InstallEvaluator() {
    // The hook set is replaced as a whole, so the current one is read first to keep the other
    // hooks as they are.
    qvMaterialRenderHooks hooks = qv_Graphics_GetMaterialRenderHooks();
    hooks.evaluateTexCoord = EvaluateAtFrameStart;
    qv_Graphics_SetMaterialRenderHooks(hooks);
}
