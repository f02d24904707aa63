// QV::Graphics::ViewContext: what a view hands the things it draws while it submits one frame: the
// frame identifier (materials upload their constants once per identifier), the command processor that
// writes buffers, and the view's targets that see-through materials and projected decals read. The
// renderer owns and fills it; everything else only reads it.
#pragma once

#include <cstdint>

namespace QV::Graphics {

class CommandProcessor;
class GpuResource;

struct ViewContext {
    std::uint32_t frameId = 0;
    CommandProcessor* commandProcessor = nullptr;
    GpuResource* scaledRenderTarget = nullptr;  // the view's scaled colour target, null when none
    GpuResource* environmentBrdf = nullptr;     // the view's environment BRDF texture, null when none
    GpuResource* linearDepth = nullptr;         // the view's depth along the view, which projected decals read
};

}  // namespace QV::Graphics
