// The frame's particle attributes (alpha and colour bytes, the per-particle random, flip-book frames) and
// the render-data kernels (visibility, draw order, the vertices of each layout, local and world space).
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXRenderKernels.h"
#include "engine/graphics/effects/qv_VFXUpdateKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qv_render_kernel_test {

constexpr qvM34 kCamera{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};  // at the origin, looking along +Z

// A set of n live particles in front of the camera (at z = 10 + i), size 1, aspect (1, 1), colour
// 0x80FF0000, life fraction 0.5.
QV::VFXParticleSet Particles(int n) {
    QV::VFXParticleSet set(8);
    set.Resize(8);
    for (int i = 0; i < n; ++i) {
        const auto p = static_cast<std::size_t>(i);
        set.position[p] = {0.0f, 0.0f, 10.0f + static_cast<float>(i)};
        set.size[p] = 1.0f;
        set.aspect[p] = {1.0f, 1.0f};
        set.colour[p] = 0x80FF0000u;
        set.lifeFraction[p] = 0.5f;
        set.seed[p] = 1000u + static_cast<std::uint32_t>(i);
        set.alphaFactor[p] = set.redFactor[p] = set.greenFactor[p] = set.blueFactor[p] = 1.0f;
        set.sizeFactor[p] = 1.0f;
    }
    set.count = n;
    return set;
}

// The kernel number of a layout (0: 32 bytes, 1: 28, 2: 20), space and kind (1 spark .. 6 free).
int Kernel(int layout, bool world, int kind) { return 6 * (2 * layout + (world ? 0 : 1)) + kind; }
constexpr int kUnrotated = 2;

TEST(VFXParticleAttributes, AlphaAndColourBytesAreTruncatedThenClampedAndTheRandomComesFromTheSeed) {
    QV::VFXBehaviour behaviour("attributes");
    behaviour.particleAlpha = TimelineProperty<int>(1);
    behaviour.particleAlpha.Bake();
    behaviour.particleSize.Bake();
    struct Case {
        float alphaFactor;
        std::uint32_t alpha;
    } const cases[] = {{0.0f, 0}, {0.9f, 0}, {1.0f, 1}, {254.7f, 254}, {255.0f, 255}, {70000.0f, 255}, {-3.0f, 0}};
    QV::VFXParticleSet set = Particles(static_cast<int>(std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) set.alphaFactor[i] = cases[i].alphaFactor;
    set.redFactor[0] = 1.0f;
    set.greenFactor[0] = 1.0f;
    set.blueFactor[0] = 0.5f;
    const std::vector<std::uint32_t> seeds(set.seed.begin(), set.seed.end());
    qv_VFX_EvaluateParticleAttributes(behaviour, set, 0.0, false);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(set.colour[i] >> 24, cases[i].alpha) << "factor " << cases[i].alphaFactor;
    // The default colour (255, 0, 255) with the factors (1, 1, 0.5): 127.5 truncates to 127.
    EXPECT_EQ(set.colour[0] & 0xFFFFFFu, 0xFF007Fu);
    const std::uint32_t first = set.colour[3];
    qv_VFX_EvaluateParticleAttributes(behaviour, set, 0.0, false);
    EXPECT_EQ(set.colour[3], first) << "the same random on the second pass";
    EXPECT_EQ(std::vector<std::uint32_t>(set.seed.begin(), set.seed.end()), seeds) << "seeds untouched";
    EXPECT_EQ(set.size[0], 1.0f) << "the size timeline's constant 1";

    // Rotations advance by the step's spin only with use_rotation and not while paused.
    QV::VFXParticleSet spun = Particles(1);
    spun.stepTime[0] = 0.5f;
    spun.spinRate[0] = {10.0f, 20.0f, 30.0f};
    behaviour.flags |= QV::kVFXBehaviourUseRotation;
    qv_VFX_EvaluateParticleAttributes(behaviour, spun, 0.0, true);
    EXPECT_EQ(spun.rotation[0].z, 0.0f) << "paused";
    EXPECT_EQ(spun.spinRate[0].z, 30.0f) << "paused: the spin rates keep their values";
    qv_VFX_EvaluateParticleAttributes(behaviour, spun, 0.0, false);
    // The spin timelines are always zero, so they are skipped and the rates keep their values.
    EXPECT_EQ(spun.spinRate[0].z, 30.0f);
    EXPECT_EQ(spun.rotation[0].z, 15.0f);
    EXPECT_EQ(spun.rotation[0].x, 5.0f);
}

TEST(VFXParticleAttributes, FlipBookFramesUniformAndPerParticle) {
    QV::VFXBehaviour behaviour("flip");
    behaviour.particleSize.Bake();
    behaviour.particleAlpha.Bake();
    behaviour.flags |= QV::kVFXBehaviourUseFlipBook;
    behaviour.resources.flipBook = {4.0f, 4.0f, 8.0f, 0.0f};
    QV::VFXParticleSet set = Particles(2);
    // Uniform: c = 2.3125 x 8 = 18.5 of 16 frames: frame 2, next 3, blend 50.
    qv_VFX_EvaluateParticleAttributes(behaviour, set, 2.3125, false);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(set.flipBook[static_cast<std::size_t>(i)].y, 2.0f);
        EXPECT_EQ(set.flipBook[static_cast<std::size_t>(i)].z, 3.0f);
        EXPECT_EQ(set.flipBook[static_cast<std::size_t>(i)].w, 50.0f);
    }
    behaviour.resources.flipBook.z = 0.0f;
    qv_VFX_EvaluateParticleAttributes(behaviour, set, 2.3125, false);
    EXPECT_EQ(set.flipBook[1].y, 0.0f);
    EXPECT_EQ(set.flipBook[1].w, 0.0f);
    // Per particle: start frame 5, age 0.25, rate 8: c = 7.
    behaviour.resources.uniformTextureAnimation = 1.0f;
    behaviour.resources.flipBook.z = 8.0f;
    set.flipBook[0].x = 5.0f;
    set.age[0] = 0.25f;
    qv_VFX_EvaluateParticleAttributes(behaviour, set, 99.0, false);
    EXPECT_EQ(set.flipBook[0].y, 7.0f);
    EXPECT_EQ(set.flipBook[0].z, 8.0f);
    EXPECT_EQ(set.flipBook[0].w, 0.0f);
}

// The z of the first corner of each written particle, in output order.
template <class Vertex>
std::vector<float> DrawnDepths(const std::vector<Vertex>& block, std::uint32_t written) {
    std::vector<float> depths;
    for (std::uint32_t i = 0; i < written; ++i) depths.push_back(block[6 * i].position[2]);
    return depths;
}

TEST(VFXRenderKernels, FaintAndOffViewParticlesAreDroppedAndTheRestComeInTheSwitchesOrder) {
    QV::VFXBehaviour behaviour("order");
    QV::VFXParticleSet set = Particles(5);
    set.colour[2] = 0x02FF0000u;  // alpha 2: dropped
    set.colour[3] = 0x03FF0000u;  // alpha 3: drawn
    std::vector<QV::VFXVertex20> block(6 * 8);
    const int kernel = Kernel(2, true, kUnrotated);
    behaviour.flags = QV::kVFXBehaviourSoftParticles;
    std::uint32_t written = qv_VFX_RunRenderKernel(kernel, behaviour, set, kCamera, 5, nullptr, block.data());
    EXPECT_EQ(DrawnDepths(block, written), (std::vector<float>{10, 11, 13, 14}));
    behaviour.flags = 0;
    written = qv_VFX_RunRenderKernel(kernel, behaviour, set, kCamera, 5, nullptr, block.data());
    EXPECT_EQ(DrawnDepths(block, written), (std::vector<float>{14, 13, 11, 10}));

    // At the camera, behind it or far to the side: not drawn. Nothing to consider: nothing written.
    QV::VFXParticleSet off = Particles(3);
    off.position[0] = {0.0f, 0.0f, 0.0f};
    off.position[1] = {0.0f, 0.0f, -5.0f};
    off.position[2] = {10.0f, 0.0f, 9.0f};  // about 48 degrees off the view axis
    std::memset(static_cast<void*>(block.data()), 0x5A, block.size() * sizeof(QV::VFXVertex20));
    EXPECT_EQ(qv_VFX_RunRenderKernel(kernel, behaviour, off, kCamera, 3, nullptr, block.data()), 0u);
    EXPECT_EQ(qv_VFX_RunRenderKernel(kernel, behaviour, set, kCamera, 0, nullptr, block.data()), 0u);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(block.data())[0], 0x5A) << "nothing written";
    off.position[2] = {8.0f, 0.0f, 9.0f};  // about 42 degrees: inside the cone
    EXPECT_EQ(qv_VFX_RunRenderKernel(kernel, behaviour, off, kCamera, 3, nullptr, block.data()), 1u);
    EXPECT_EQ(qv_VFX_RunRenderKernel(99, behaviour, set, kCamera, 5, nullptr, block.data()), 0u);
}

TEST(VFXRenderKernels, AnUnrotatedParticleGivesTheVerticesOfEachLayout) {
    QV::VFXBehaviour behaviour("golden");
    QV::VFXParticleSet set = Particles(1);
    const float corners[6][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    const std::uint8_t colourBytes[4] = {0xFF, 0x00, 0x00, 0x80};
    {
        std::vector<QV::VFXVertex32> block(6);
        ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(0, true, kUnrotated), behaviour, set, kCamera, 1, nullptr, block.data()), 1u);
        for (int i = 0; i < 6; ++i) {
            const QV::VFXVertex32& v = block[static_cast<std::size_t>(i)];
            EXPECT_EQ(v.position[0], corners[i][0]);
            EXPECT_EQ(v.position[1], corners[i][1]);
            EXPECT_EQ(v.position[2], 10.0f);
            const std::uint8_t normal[4] = {127, 127, 253, 0};  // towards the camera, 0.17 % short
            EXPECT_EQ(std::memcmp(v.normal, normal, 4), 0) << i;
            EXPECT_EQ(std::memcmp(&v.colour, colourBytes, 4), 0) << "red, green, blue, alpha in memory";
        }
        EXPECT_EQ(block[0].uv0[1], 0x3c00);
        EXPECT_EQ(block[1].uv0[0], 0x3c00);
    }
    {
        std::vector<QV::VFXVertex28> block(6);
        set.flipBook[0] = {0.0f, 7.0f, 8.0f, 50.0f};
        ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(1, true, kUnrotated), behaviour, set, kCamera, 1, nullptr, block.data()), 1u);
        // Next frame, blend, 0, current frame in memory order.
        const std::uint8_t flip[4] = {8, 50, 0, 7};
        EXPECT_EQ(std::memcmp(&block[3].flipBook, flip, 4), 0);
        EXPECT_EQ(block[4].position[0], -1.0f);
        EXPECT_EQ(block[4].position[1], 1.0f);
    }
    {
        // Local space without an emitter transform: the stored position; with one, carried by it.
        std::vector<QV::VFXVertex20> block(6);
        ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(2, false, kUnrotated), behaviour, set, kCamera, 1, nullptr, block.data()), 1u);
        EXPECT_EQ(block[0].position[2], 10.0f);
        QV::VFXTransform emitter;
        emitter.translation = {0.0f, 0.0f, 5.0f};
        set.spawnTransform[0].translation = {0.0f, 0.0f, 100.0f};  // never read in local space
        ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(2, false, kUnrotated), behaviour, set, kCamera, 1, &emitter, block.data()), 1u);
        EXPECT_EQ(block[0].position[2], 15.0f);
        ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(2, true, kUnrotated), behaviour, set, kCamera, 1, &emitter, block.data()), 1u);
        EXPECT_EQ(block[0].position[2], 110.0f) << "world space: the spawn transform";
    }
}

TEST(VFXRenderKernels, RotatedKindsAndSparksOrientTheirQuads) {
    QV::VFXBehaviour behaviour("rotated");
    QV::VFXParticleSet set = Particles(1);
    set.rotation[0] = {0.0f, 0.0f, 90.0f};
    set.velocity[0] = {0.0f, 0.0f, 0.0f};
    std::vector<QV::VFXVertex20> block(6);
    // Facing the camera turned a quarter about Z: the top right corner (+X +Y of the turned axes) lies
    // at (-1, 1) (the X axis now points along Y).
    ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(2, true, 4), behaviour, set, kCamera, 1, nullptr, block.data()), 1u);
    EXPECT_NEAR(block[1].position[0], -1.0f, 1e-3f);
    EXPECT_NEAR(block[1].position[1], 1.0f, 1e-3f);
    // Facing the direction without a velocity: the fallback normal; the quad itself is turned the same.
    qvVFXOrientation o;
    qv_VFX_OrientFaceDirection(&o, set, 0);
    EXPECT_EQ(o.normal.x, 1.0f);
    // The quaternions' half angles go through the polynomial degree sine (about 1 % off at 45 degrees).
    constexpr float kSine = 2e-2f;
    EXPECT_NEAR(o.x.y, 1.0f, kSine);
    // Free: the reference turn comes first (a quarter about Z again makes a half turn).
    qv_VFX_OrientFree(&o, set, 0, qvQuat{0.0f, 0.0f, 0.70710678f, 0.70710678f});
    EXPECT_NEAR(o.x.x, -1.0f, kSine);
    // Facing camera and direction: the turn about Z flips with the camera's X against the motion.
    set.rotation[0] = {0.0f, 0.0f, 30.0f};
    set.velocity[0] = {1.0f, 0.0f, 0.0f};
    qvVFXOrientation along, against;
    qv_VFX_OrientFaceCameraAndDirection(&along, set, 0, kCamera, set.position[0]);
    set.velocity[0] = {-1.0f, 0.0f, 0.0f};
    qv_VFX_OrientFaceCameraAndDirection(&against, set, 0, kCamera, set.position[0]);
    set.rotation[0] = {};
    qvVFXOrientation flat;
    qv_VFX_OrientFaceCameraAndDirection(&flat, set, 0, kCamera, set.position[0]);
    // Unturned, X runs along the motion (here to the left). The turn is negated when the camera's X
    // opposes the motion, so the quad tilts the same way on screen whichever way the particle moves.
    EXPECT_NEAR(flat.x.x, -1.0f, 2e-3f);
    EXPECT_NEAR(along.x.x, 0.866f, 5e-3f);
    EXPECT_NEAR(against.x.x, -0.866f, 5e-3f);
    EXPECT_NEAR(along.x.y, -0.5f, 2e-3f);
    EXPECT_NEAR(against.x.y, -0.5f, 2e-3f);

    // A spark carries its velocity into the world with the particle's transform.
    behaviour.flags = QV::kVFXBehaviourSparkify;
    behaviour.sparkThinness = 0.1f;
    behaviour.sparkStretchiness = 1.0f;
    set.velocity[0] = {0.0f, 10.0f, 0.0f};
    set.size[0] = 0.5f;
    set.spawnTransform[0].rotation = {0.0f, 0.0f, -0.70710678f, 0.70710678f};  // +Y becomes +X
    ASSERT_EQ(qv_VFX_RunRenderKernel(Kernel(2, true, 1), behaviour, set, kCamera, 1, nullptr, block.data()), 1u);
    EXPECT_NEAR(block[1].position[0], 0.3f, 1e-4f) << "the head leads by 0.02 x 10 x 1.5 along +X";
}

}  // namespace qv_render_kernel_test
