// How 2D drawing reads an image.
#include "engine/graphics/data/draw2d/qv_2DImageTerms.h"

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The smallest power of two that is at least n and at least 2.
float PaddedSide(int n) {
    // Starting at 2 and doubling turns a side of 0 or 1 into 2 and leaves a larger power of two as
    // it is: 64 stays 64, 100 becomes 128.
    int side = 2;
    while (side < n) side <<= 1;
    return static_cast<float>(side);
}

}  // namespace

qvImage* qv_2D_TextureImageOf(qvImage* image) {
    if (!image) return nullptr;
    return image->parent ? image->parent : image;
}

void qv_2D_PaddingFactors(const qvImage* image, float* su, float* sv) {
    QV_ASSERT_MSG(su && sv, "qv_2D_PaddingFactors needs its number su and number sv");
    *su = 1.0f;
    *sv = 1.0f;
    // Both outputs are already 1 here, so the early return still gives usable factors. With the
    // flag set, a 100 by 60 image yields su = 100 / 128 = 0.78125 and sv = 60 / 64 = 0.9375.
    if (!image || !(image->flagsC.load(std::memory_order_relaxed) & kQvImageC_RoundedToPow2)) return;
    const int width = image->width.load(std::memory_order_relaxed);
    const int height = image->height.load(std::memory_order_relaxed);
    *su = static_cast<float>(width) / PaddedSide(width);
    *sv = static_cast<float>(height) / PaddedSide(height);
}

void qv_2D_ViewMap(const qvImage* image, float* u, float* v) {
    QV_ASSERT_MSG(u && v, "qv_2D_ViewMap needs its number u and number v");
    if (!image || !image->parent) return;
    *u = image->umin + *u * (image->umax - image->umin);
    *v = image->vmin + *v * (image->vmax - image->vmin);
}

bool qv_2D_HoldImage(qv2DCommand* command, qvImage* image) {
    QV_ASSERT_MSG(command, "qv_2D_HoldImage needs its command");
    // The reference is taken before any field is written, so a failed call leaves the command with
    // nothing to release.
    if (!image || !qv_Image_TryAddRef(image)) return false;
    command->textureImage = qv_2D_TextureImageOf(image);
    command->heldImage = image;
    return true;
}

bool qv_2D_HoldMask(qv2DCommand* command, qvImage* mask) {
    QV_ASSERT_MSG(command, "qv_2D_HoldMask needs its command");
    if (!mask) return false;
    // The call returns the root that carries the new reference; heldMask must keep that pointer,
    // since maskImage may be only the mask's direct parent.
    qvImage* root = qv_Image_TryAddRef(mask);
    if (!root) return false;
    command->maskImage = qv_2D_TextureImageOf(mask);
    command->heldMask = root;
    return true;
}
