// ViewEnvironment: the environment record of one render view (a player view of the graphics object, or a
// face of a vehicle's dynamic cube map): the fog switch, the ambient colour, the fog colour and range, and
// the sky it shows. The level's look (its normal and alternate lighting overrides) is written into these
// records and then pushed into the view's viewport, which the renderer reads when it draws the view.
//
// The graphics object owns the records of its player views; whoever hands out a cube-map face's record
// keeps that one. Game thread only, between frames (the renderer reads the viewports, never the records).
#pragma once

#include <cstdint>

namespace QV {
class Lump;
class Viewport;
}  // namespace QV

struct TrackEnvironmentRecord {
    std::uint32_t flags = 0;      // kQvEnvironmentOverrideFlag and the dirty bits
    std::uint32_t worldValue = 0; // the ambient colour 0xAARRGGBB; 0: none (the world's own colour shows)
    float values[4] = {};         // the fog colour r, g, b, a (0..1)
    float scalarA = 0.0f;         // fog start (world units)
    float scalarB = 0.0f;         // fog end
    QV::Lump* sky = nullptr;      // the sky (a view) or the scene (a cube-map face); not owned
};

// The record's fog switch; the same bit as the viewport's fog flag, which it is copied into.
inline constexpr std::uint32_t kQvEnvironmentOverrideFlag = 0x10;
// What marks the first view's record changed: its environment (bit 0x1) and its lights (0x2).
inline constexpr std::uint32_t kQvEnvironmentDirty = 0x3;
// Faces of a dynamic cube-map renderer.
inline constexpr int kQvCubeMapFaces = 6;

// The record's fog switch, fog colour and range, and ambient (when it has one) into the viewport; the
// viewport's other flags are kept, and the dirty bits are cleared from the record.
void ViewEnvironment_Apply(TrackEnvironmentRecord& record, QV::Viewport& viewport);
