// QV::SmaaResources: morphological anti-aliasing of the finished HDR image in three passes of the effect
// "smaa": edge detection into "SM_AA Edge texture", blending weights into "SM_AA Blend texture" (looking
// the edge patterns up in "area_texture" and "search_texture"), and neighbourhood blending into
// "SM_AA HDR texture", which the post-process render goes on with.
//
// Lookup tables: both are this engine's own, written at creation. The area table (160 x 560 texels, two
// 8-bit channels) holds, for the orthogonal patterns in its left 80 columns (5 x 5 crossing pairs of 16 x
// 16 distances, seven sub-sample rows), the coverage of the pixel next to an edge under the straight line
// that joins the two crossings; the diagonal half is zero until shaders of our own read it. The search
// table (66 x 33, one channel) holds 0, 1 or 2: how many of the two texels a search step straddles are
// edge texels, from the step's packed edge value.
//
// Threads: made, resized and run on the thread that renders; the quad upload takes the graphics-device
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"

class qvImage;
class qvD3D11RasterizerState;

namespace QV {

class Renderer;

namespace Graphics {
class CommandProcessor;
class Effect;
class RenderDevice;
}  // namespace Graphics

class SmaaResources {
public:
    static constexpr std::uint32_t kQuadFormat = 0x2001;
    static constexpr std::uint32_t kQuadStride = 20;
    static constexpr std::uint32_t kBlockBytes = 608;
    static constexpr std::int32_t kAreaWidth = 160, kAreaHeight = 560;
    static constexpr std::int32_t kSearchWidth = 66, kSearchHeight = 33;

    SmaaResources(Graphics::RenderDevice& device, std::uint32_t width, std::uint32_t height);
    ~SmaaResources();
    SmaaResources(const SmaaResources&) = delete;
    SmaaResources& operator=(const SmaaResources&) = delete;

    // Writes the quad again and makes the three screen-size images at the size.
    void Resize(std::uint32_t width, std::uint32_t height);
    // The three passes over input for the viewport (x, y, width, height); the output image, or input
    // unchanged without the effect.
    qvImage* Run(Renderer& renderer, Graphics::CommandProcessor& processor, qvImage* input, const std::int32_t viewport[4]);

    // The viewport block of a run (608 bytes).
    static void FillViewportBlock(const std::int32_t viewport[4], std::uint32_t imageWidth, std::uint32_t imageHeight,
                                  std::uint8_t* block);
    // A 608-byte viewport block written into the buffer through the command processor.
    static void UploadViewportBlock(Graphics::CommandProcessor& processor, const Graphics::ConstantBuffer& buffer,
                                    const std::uint8_t* block);
    static std::vector<std::uint8_t> MakeAreaTable();
    static std::vector<std::uint8_t> MakeSearchTable();

    qvImage* GetOutput() const { return m_output; }
    qvImage* GetEdges() const { return m_edges; }
    qvImage* GetBlend() const { return m_blend; }
    qvImage* GetArea() const { return m_area; }
    qvImage* GetSearch() const { return m_search; }
    const Graphics::PooledVertexBuffer& GetQuad() const { return m_quad; }
    const Graphics::ConstantBuffer& GetViewportBuffer() const { return m_block; }

private:
    void ReleaseScreenImages();
    void BindEffect();
    void DrawTechnique(Graphics::CommandProcessor& processor, const char* technique);

    Graphics::RenderDevice& m_device;
    qvImage* m_output = nullptr;
    qvImage* m_edges = nullptr;
    qvImage* m_blend = nullptr;
    qvImage* m_area = nullptr;
    qvImage* m_search = nullptr;
    std::shared_ptr<Graphics::Effect> m_effect;
    Graphics::ConstantBuffer m_block;
    Graphics::PooledVertexBuffer m_quad;
    qvD3D11RasterizerState* m_rasterizer = nullptr;
};

}  // namespace QV
