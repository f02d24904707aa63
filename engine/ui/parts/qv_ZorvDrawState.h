// CZorvDrawState: what a menu part draws with and hands to its sub-parts: the target, the transforms from
// part space to the target (and to a mask pass's offscreen target), the colour multiplied down the tree,
// the blend mode in force and the screen layout the named transforms come from.
//
// Transforms are qvM23 on row vectors (see qv_ZorvScreenLayout.h); "moving" a state by N puts N before
// both transforms, so N acts in the part's own space.
//
// Blend modes: 0 normal, 1 additive, 2 modulate, 3 subtractive, 6 modulate_x2, 9 none. 9 means no mode
// is set: while composing it gives way to the part's own mode, and the 2D drawing is handed 0 for it.
// The mask pass draws with 10.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CZorvScreenLayout;
class qvImage;
namespace QV {
class Lump;
}

// The size of what a state draws into, which culling compares against.
struct CZorvDrawTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline constexpr std::int32_t kQvZorvBlendNormal = 0;
inline constexpr std::int32_t kQvZorvBlendAdditive = 1;
inline constexpr std::int32_t kQvZorvBlendModulate = 2;
inline constexpr std::int32_t kQvZorvBlendSubtractive = 3;
inline constexpr std::int32_t kQvZorvBlendModulateX2 = 6;
inline constexpr std::int32_t kQvZorvBlendNone = 9;
inline constexpr std::int32_t kQvZorvBlendMask = 10;
// The largest side of a mask pass's offscreen target; a part larger than this asks the pool for none.
inline constexpr std::uint32_t kQvMaskLargestSide = 0x10000;

// True for the modes a part may be given (0, 1, 2, 3, 6, 9).
bool qv_ZorvBlend_IsValid(std::int32_t mode);
// "QV_BLEND_MODE_NORMAL" ... "QV_BLEND_MODE_NONE"; "UNKNOWN" for any other value.
const char* qv_ZorvBlend_GetName(std::int32_t mode);

// The fractions of a box an anchor value stands for: top (0.5, 0) ... bottom_right (1, 1); (0, 0) for
// top_left (9) and every value that is not an anchor.
void AnchorFraction(std::uint32_t anchor, float* fx, float* fy);

// Multiplies two 0xAARRGGBB colours channel by channel (x · y / 255, rounded).
std::uint32_t qv_ZorvColour_Multiply(std::uint32_t a, std::uint32_t b);

class CZorvDrawState {
public:
    // The initial state: no target, identity transforms, white, blend none, no offscreen target.
    CZorvDrawState() { Initialise(nullptr); }
    // The initial state with the layout the named transforms come from.
    void Initialise(const CZorvScreenLayout* layout);
    // Puts the transform before both the target and the screen transform.
    void Move(const qvM23& by);
    void MoveBy(float dx, float dy);

    // Maps points through the offscreen-target transform while an offscreen target is set, else through
    // the screen transform.
    void TransformPoints(qvV2* points, std::uint32_t count) const;
    // The corners (x, y), (x + w, y), (x, y + h), (x + w, y + h), mapped as TransformPoints does.
    void TransformRect(float x, float y, float w, float h, qvV2 corners[4]) const;
    // The corners of (0, 0)-(w, h) through the screen transform.
    void TransformSize(float w, float h, qvV2 corners[4]) const;

    const CZorvDrawTarget* target = nullptr;
    const void* targetWord = nullptr;  // handed down unchanged
    qvM23 targetTransform{};
    qvM23 screenTransform{};
    qvM23 thirdTransform{};            // handed down unchanged
    std::uint32_t colour = 0xFFFFFFFFu;
    std::int32_t blendMode = kQvZorvBlendNone;
    qvImage* offscreenTarget = nullptr;  // the mask pass's pooled target, borrowed for the pass
    std::int32_t targetIndex = 0;      // handed down unchanged
    const CZorvScreenLayout* layout = nullptr;
    bool screenRelative = false;
    // Set by a stage for the parts drawn inside it: the lump its models hang under (null outside a
    // stage) and the transform from part space onto the stage.
    QV::Lump* stageRoot = nullptr;
    qvM23 stageTransform{};
};
