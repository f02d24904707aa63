// engine/graphics/data/draw2d: immediate 2D drawing. Any thread describes a 2D primitive at any time of a
// frame; the description becomes one qv2DCommand, copied into the global command pool and chained onto
// the list of the viewport it is meant for (or of the screen). Once per frame the renderer's 2D pass walks
// the lists in the order of their first use, draws each command and empties the queue.
//
// This header holds the records: the command, its kinds, the vertex layouts, the quad description and
// the list entry. qv_2DState.h is the per-thread drawing state and the point transform, qv_2DQueue.h the
// pool and the lists, qv_2DVertices.h the vertex blocks, qv_2DPrimitives.h the drawing calls.
//
// References. A command holds one reference on the chain root of the image it draws: the held image
// (when set) carries it, else the texture image does. A command that binds a mask image holds one more
// reference, on the mask's root, in heldMask, so a mask cannot die before the frame is drawn. The
// renderer releases both after drawing (qv_2D_ReleaseCommandReferences); a command that is never stored
// is released by whoever dropped it.
#pragma once

#include <atomic>
#include <cstdint>

class qvImage;
struct qvDynamicVertexRange;

namespace QV {
class Viewport;
}

// Optional renderer object that supplies the two sampler states of a command directly.
struct qv2DSamplerSet;

// Command kinds (word 1) and how the renderer draws them.
inline constexpr std::uint32_t kQv2DKind_Viewport = 0;      // renders the viewport of the command into its destination
inline constexpr std::uint32_t kQv2DKind_Quad = 1;          // triangle strip of 4 vertices
inline constexpr std::uint32_t kQv2DKind_Lines = 2;         // line list
inline constexpr std::uint32_t kQv2DKind_LineStrip = 3;     // line strip
inline constexpr std::uint32_t kQv2DKind_Outline = 5;       // line list of a rectangle outline
inline constexpr std::uint32_t kQv2DKind_Triangles = 6;     // triangle list
inline constexpr std::uint32_t kQv2DKind_Strip = 7;         // triangle strip (polygons, ribbons, meshes, bands)

// Vertex-format words of the three 2D vertex layouts.
inline constexpr std::uint32_t kQv2DFormat_Colour = 0x0801;        // position, colour: 16 bytes
inline constexpr std::uint32_t kQv2DFormat_Textured = 0x2801;      // position, colour, one uv pair: 24 bytes
inline constexpr std::uint32_t kQv2DFormat_TwoTextures = 0x4801;   // position, colour, two uv pairs: 32 bytes

// Vertices: x, y, z (always 0) in pixels of the target, the colour as bytes R, G, B, A in memory order,
// then the texture coordinates.
struct qv2DVertexColour {
    float x, y, z;
    std::uint32_t colour;
};
struct qv2DVertexTextured {
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};
struct qv2DVertexTwoTextures {
    float x, y, z;
    std::uint32_t colour;
    float u0, v0, u1, v1;
};
static_assert(sizeof(qv2DVertexColour) == 16 && sizeof(qv2DVertexTextured) == 24 && sizeof(qv2DVertexTwoTextures) == 32,
              "2D vertices match their format words' strides");

// An ARGB word (0xAARRGGBB) as a vertex stores it (0xAABBGGRR: bytes R, G, B, A in memory).
constexpr std::uint32_t qv_2D_VertexColour(std::uint32_t argb) {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// One 2D draw. The fields keep the order the renderer reads them in; pointer fields are pointers.
struct qv2DCommand {
    std::atomic<qv2DCommand*> next{nullptr};     // the next command of the same list (null when last)
    std::uint32_t kind = 0;
    qvImage* textureImage = nullptr;             // bound as the first texture: a view's parent, else the image
    qvImage* heldImage = nullptr;                // carries the command's reference when set
    qvImage* maskImage = nullptr;                // second texture (its parent when it is a view)
    qvImage* destination = nullptr;              // render target instead of the list's own; null: the list's
    QV::Viewport* viewport = nullptr;            // scene to render (viewport kind only)
    std::uint32_t blend = 0;                     // 0..10 into the renderer's 2D blend table
    std::int32_t filterMode = 0;                 // from the drawing thread
    std::int32_t shaderOverride = 0;             // from the drawing thread; 0 lets the renderer choose
    std::int32_t addressModeU = 0;               // from the drawing thread
    std::int32_t addressModeV = 0;               // from the drawing thread
    qvDynamicVertexRange* vertexData = nullptr;  // placed vertices; null draws nothing
    std::uint32_t primitiveCount = 0;
    const qv2DSamplerSet* samplerSet = nullptr;  // null: the cached sampler chosen by the filter and address modes
    qvImage* heldMask = nullptr;                 // the mask's root, carrying this command's reference on it

    qv2DCommand() = default;
    qv2DCommand(const qv2DCommand& other) { *this = other; }
    qv2DCommand& operator=(const qv2DCommand& other);
};

// A textured quad before it becomes vertices: corners 0 top-left, 1 top-right, 2 bottom-right, 3
// bottom-left for axis-aligned quads; colours already in vertex order.
struct qv2DQuad {
    float x[4], y[4];
    float u0[4], v0[4];
    float u1[4], v1[4];
    std::uint32_t colour[4];
};

// One list of the table: the viewport that keys it (null: the screen) and its chain.
struct qv2DList {
    QV::Viewport* viewport = nullptr;
    std::atomic<qv2DCommand*> first{nullptr};
    std::atomic<qv2DCommand*> last{nullptr};
};

// Releases the references a command holds (the held image, else the texture image; and the held mask)
// and clears those fields. The renderer calls it after drawing; the queue calls it for dropped commands.
void qv_2D_ReleaseCommandReferences(qv2DCommand* command);
