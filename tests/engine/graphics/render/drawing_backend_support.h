// Tests whose pixels come from the drawing back end (the headless device drawing through OpenGL): the
// skip where OpenGL cannot be had, the graphics made on that back end, and a renderer set up on it as a
// running display sets one up (its command processor, device resources and dynamic vertex pools).
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvGL_Backend.h"
#include "tests/engine/graphics/data/image_test_support.h"

// Skips the calling test where OpenGL cannot be had.
#define QV_SKIP_WITHOUT_DRAWING_BACKEND()                                                   \
    do {                                                                                    \
        std::string qv_no_gl_reason;                                                        \
        if (!qvGL_IsAvailable(&qv_no_gl_reason)) GTEST_SKIP() << "no OpenGL here: " << qv_no_gl_reason; \
    } while (false)

namespace qv_render_test {

// Asks for the drawing back end before the graphics below make their device.
struct DrawingBackendRequest {
    DrawingBackendRequest() : requested(qvD3D11_RequestBackend("gl")) {}
    bool requested;
};

// The headless graphics on the drawing back end; devices made after it record again.
class DrawingGraphics : private DrawingBackendRequest, public qv_image_test::HeadlessGraphics {
public:
    DrawingGraphics() { qvD3D11_RequestBackend("record"); }
    bool OnDrawingBackend() const { return requested && Device()->GetBackend() == qvD3D11Backend::GL; }
};

// A renderer drawing through a processor on the graphics' immediate context, its vertex pools current;
// undone (pools, bound state, renderer, cached samplers) when it goes.
class DrawingRenderer {
public:
    explicit DrawingRenderer(const qv_image_test::HeadlessGraphics& graphics) : m_graphics(graphics), processor(graphics.Context()) {
        renderer->SetCommandProcessor(&processor);
        renderer->InitDeviceResources();
        qv_DynamicVertices_SetPools(&renderer->GetDynamicVertices());
        qv_DynamicVertices_RequestGrowth(kQvDynamicVertexStartBytes);
        renderer->GetDynamicVertices().EndFrame();
    }
    ~DrawingRenderer() {
        qv_DynamicVertices_SetPools(nullptr);
        m_graphics.Context()->ClearState();
        renderer.reset();
        qv_SamplerStateCache_Reset();
    }
    DrawingRenderer(const DrawingRenderer&) = delete;
    DrawingRenderer& operator=(const DrawingRenderer&) = delete;

private:
    const qv_image_test::HeadlessGraphics& m_graphics;

public:
    QV::Graphics::CommandProcessor processor;
    std::unique_ptr<QV::Renderer> renderer = std::make_unique<QV::Renderer>();
};

}  // namespace qv_render_test
