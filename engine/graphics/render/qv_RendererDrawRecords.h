// The records a draw of bucket items passes along: where it draws, the pass it belongs to, how a bucket
// visitor treats its range, and the range itself.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_BucketItem.h"

namespace QV::Graphics {
class CommandProcessor;
class GpuResource;
class RasterizerSet;
class View;
struct ViewCommands;

// Where a range draws: the command processor and the view whose constants the effects read, and the
// view's draw commands when they were built (items with a command draw through it).
struct DrawTarget {
    CommandProcessor* processor = nullptr;
    View* view = nullptr;
    const ViewCommands* commands = nullptr;
    int bucket = -1;  // the bucket the range lies in (with commands)
    const BucketItem* bucketStart = nullptr;
    // The pass's six rasterizer states (objects that draw themselves pick theirs from it).
    const RasterizerSet* rasterizers = nullptr;
    // The light-probe buffer of the view's world (lit objects that draw themselves read it).
    GpuResource* lightProbes = nullptr;
};

// A pass of the frame: its name (profiling markers) and the flag byte folded into its technique keys.
struct DrawPass {
    const char* name = "";
    std::uint8_t flag = 0;
    // The pass lights its lit materials itself (the translucent passes, and every pass without deferred
    // shading): each lit item gets its lump's light group.
    bool forwardLit = false;
};

// How a bucket visitor treats its range: draw it, draw it as shadow casters, or only return it.
enum class VisitMode : int { Draw = 0, Shadow = 1, RangeOnly = 2 };

// A range of bucket items.
struct BucketRange {
    const BucketItem* first = nullptr;
    const BucketItem* end = nullptr;
};
}  // namespace QV::Graphics
