// Drawing poly-lines: their points placed as line vertices chunk by chunk, each chunk drawn through the
// draw routine's callback as a line list or strip, and the block forgotten after the draw.
#include "engine/graphics/render/qv_PolyLineDraw.h"

#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_DynamicVertexPools.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_poly_line_draw_test {

// The draw routine's part in a chunk: it calls back at once, as the material draw does after setting up
// its passes, and notes what it was handed.
struct Routine {
    std::vector<std::uint32_t> primitives;
    std::vector<qvPolyLineDrawCallback> callbacks;
    // Each chunk's vertex bytes, copied while it is being drawn, because the committed range is
    // gone once the draw returns.
    std::vector<std::vector<std::uint8_t>> vertexBytes;
    static void Draw(QV::RenderContext* context, qvPolyLineDrawCallback callback, const qvPolyLineDrawItem* item,
                     void* user) {
        // The user pointer given to qv_PolyLine_DrawChunks comes back here, which is how a static
        // function reaches its Routine.
        auto* self = static_cast<Routine*>(user);
        self->primitives.push_back(item->primitiveCount);
        self->callbacks.push_back(callback);
        // Read without a null check: a chunk has to be committed before the routine is called for
        // it.
        const qvDynamicVertexRange* range = qv_PolyLine_GetCommittedRange();
        const std::vector<std::uint8_t>& gpu =
            static_cast<QV::Graphics::GpuBuffer*>(range->buffer)->GetBuffer()->GetBytes();
        // Starts at the range's offset and takes count * stride bytes, so only this chunk is
        // copied, wherever it lies in the buffer.
        self->vertexBytes.emplace_back(gpu.begin() + range->offset,
                                       gpu.begin() + range->offset + std::size_t{range->count} * range->stride);
        // The callback issues the draw itself; without this call nothing would reach the command
        // log.
        callback(context, item);
    }
};

class PolyLineDraw : public ::testing::Test {
protected:
    PolyLineDraw() : processor(Context()) {
        qv_DynamicVertices_Reset();
        qv_DynamicVertices_SetPools(&pools);
        context.SetCommandProcessor(&processor);
        Context()->SetCommandLogging(true);
    }
    // The dynamic vertex state is shared beyond this fixture and was handed the address of pools,
    // so it is reset before pools is destroyed.
    ~PolyLineDraw() override {
        Context()->SetCommandLogging(false);
        pools.ReleaseBuffers();
        qv_DynamicVertices_Reset();
    }
    qvD3D11DeviceContext* Context() const { return system.Device()->GetImmediateContext(); }
    // The space in the prefix keeps out calls whose names merely begin with Draw, such as
    // DrawIndexed.
    std::vector<std::string> Draws() const {
        std::vector<std::string> out;
        for (const std::string& line : Context()->GetCommandLog())
            if (line.rfind("Draw ", 0) == 0) out.push_back(line);
        return out;
    }
    // Point i lies at (i, 1, 2) with colour 0xFF000000 | i, so the bytes of a vertex tell which
    // point it came from.
    static void Fill(QV::PolyLine* line, int points, std::uint32_t flags) {
        line->flags = flags;
        for (int i = 0; i < points; ++i)
            qv_PolyLine_AddColouredPoint(line, 0xFF000000u | static_cast<std::uint32_t>(i), float(i), 1.0f, 2.0f);
    }

    // Has to stay above processor, whose initialiser calls Context() and so needs the system
    // already built.
    qv_device_test::HeadlessSystem system;
    QV::Graphics::DynamicVertexPools pools;
    QV::Graphics::CommandProcessor processor;
    QV::RenderContext context;
    Routine routine;
};

TEST_F(PolyLineDraw, ChunksBecomeListsOrStripsOfTheirPrimitives) {
    struct Case {
        const char* name;
        int points;
        std::uint32_t flags;
        std::vector<std::uint32_t> primitives;
        std::vector<std::string> draws;
    };
    // A strip of n vertices makes n - 1 lines and a list makes n / 2. For 2001 strip points the
    // first chunk gives 1999 lines, and points 1999 and 2000 give the last one, 2000 lines in all.
    // A list shares no point between chunks: 2002 points are 2000 / 2 = 1000 lines, then the two
    // left over make one more.
    const Case cases[] = {
        {"two points as a strip", 2, 0, {1}, {"Draw v=2 first=0"}},
        {"two points as a list", 2, kQvPolyLineList, {1}, {"Draw v=2 first=0"}},
        {"an odd point of a list has no partner", 5, kQvPolyLineList, {2}, {"Draw v=4 first=0"}},
        {"a closed strip comes back to its first point", 3, kQvPolyLineClosed, {3}, {"Draw v=4 first=0"}},
        // The second chunk starts again at point 1999, so the strip has no gap.
        {"a long strip in two chunks", 2001, 0, {1999, 1}, {"Draw v=2000 first=0", "Draw v=2 first=0"}},
        {"a long list in two chunks", 2002, kQvPolyLineList, {1000, 1}, {"Draw v=2000 first=0", "Draw v=2 first=0"}},
        {"one point draws nothing", 1, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log and the routine both accumulate, so each case starts them afresh or it would see
        // the draws of the case before.
        Context()->ClearCommandLog();
        routine = Routine{};
        QV::PolyLine line;
        Fill(&line, c.points, c.flags);
        // The result counts chunks, not lines: the 2001-point strip returns 2, and a single point
        // returns 0.
        EXPECT_EQ(qv_PolyLine_DrawChunks(&context, line, &Routine::Draw, &routine), static_cast<int>(c.primitives.size()));
        EXPECT_EQ(routine.primitives, c.primitives);
        EXPECT_EQ(Draws(), c.draws);
        for (qvPolyLineDrawCallback callback : routine.callbacks)
            EXPECT_EQ(callback, (c.flags & kQvPolyLineList) ? &qv_PolyLine_DrawLineList : &qv_PolyLine_DrawLineStrip);
        EXPECT_EQ(qv_PolyLine_GetCommittedRange(), nullptr) << "cleared after the draw";
    }
}

TEST_F(PolyLineDraw, VerticesCarryPositionsAndColoursOnlyWhenAsked) {
    for (const bool colours : {false, true}) {
        SCOPED_TRACE(colours);
        routine = Routine{};
        QV::PolyLine line;
        // Fill gives the points colours both times, so the flag alone decides whether they reach
        // the vertices.
        Fill(&line, 3, kQvPolyLineClosed | (colours ? kQvPolyLineVertexColours : 0));
        ASSERT_EQ(qv_PolyLine_DrawChunks(&context, line, &Routine::Draw, &routine), 1);
        // Three floats of position take 12 bytes, and a packed colour adds 4.
        const std::size_t stride = colours ? 16 : 12;
        const std::vector<std::uint8_t>& bytes = routine.vertexBytes[0];
        ASSERT_EQ(bytes.size(), 4 * stride);
        float position[3];
        // One stride in is the second vertex, point 1 at (1, 1, 2).
        std::memcpy(position, bytes.data() + stride, sizeof position);
        EXPECT_EQ(position[0], 1.0f);
        EXPECT_EQ(position[2], 2.0f);
        // The closing vertex repeats the first point.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(stride), bytes.begin() + std::ptrdiff_t(3 * stride)));
        if (colours) {
            std::uint32_t colour = 0;
            // With a stride of 16, vertex 2 starts at byte 32 and its colour follows the position,
            // at byte 44.
            std::memcpy(&colour, bytes.data() + 2 * stride + 12, 4);
            EXPECT_EQ(colour, 0xFF000002u);
        }
    }
}

TEST_F(PolyLineDraw, AfterClearingACallbackDrawsNothingUntilTheNextCommit) {
    ASSERT_NE(qv_PolyLine_AllocVertices(kQvPolyLineVertexFormat, 2), nullptr);
    ASSERT_TRUE(qv_PolyLine_CommitVertices(&context));
    const qvPolyLineDrawItem one{1};
    qv_PolyLine_DrawLineStrip(&context, &one);
    qv_PolyLine_ClearVertices();
    qv_PolyLine_DrawLineStrip(&context, &one);
    qv_PolyLine_DrawLineList(&context, &one);
    // Only the draw before the clearing is logged; the strip and the list called after it add
    // nothing.
    EXPECT_EQ(Draws(), std::vector<std::string>{"Draw v=2 first=0"});
    // Nothing to allocate: no data, and the commit places nothing.
    EXPECT_EQ(qv_PolyLine_AllocVertices(kQvPolyLineVertexFormat, 0), nullptr);
    // The failed allocation must not let the commit fall back on the two vertices placed earlier.
    EXPECT_FALSE(qv_PolyLine_CommitVertices(&context));
}

}  // namespace qv_poly_line_draw_test
