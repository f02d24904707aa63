// Helpers of the 2D drawing tests: a vertex pool that keeps every block it is handed (standing in for the
// renderer's dynamic vertex pools), an open display of a chosen back-buffer size, and a walk over the
// queued lists that copies each command out and gives back the references it held.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"

namespace qv_2d_test {

// A placed range that keeps a copy of its vertices.
struct KeptRange : qvDynamicVertexRange {
    std::vector<std::uint8_t> bytes;
    std::uint32_t consumers = 0;
};

class KeepingPools : public IDynamicVertexPools {
public:
    qvDynamicVertexRange* Place(const qvDynamicVertexDesc& header, const void* vertices, std::uint32_t consumerMask,
                                std::uint32_t count) override {
        auto range = std::make_unique<KeptRange>();
        range->format = header.format;
        range->stride = header.stride;
        range->count = count;
        range->consumers = consumerMask;
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        range->bytes.assign(bytes, bytes + static_cast<std::size_t>(count) * header.stride);
        std::lock_guard<std::mutex> hold(m_lock);
        m_ranges.push_back(std::move(range));
        return m_ranges.back().get();
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<KeptRange>> m_ranges;
};

// The vertices of a handle as records of type V.
template <class V>
std::vector<V> VerticesOf(const qvDynamicVertexRange* handle) {
    std::vector<V> out;
    const auto* range = static_cast<const KeptRange*>(handle);
    if (!range) return out;
    EXPECT_EQ(range->stride, sizeof(V));
    out.resize(range->count);
    std::memcpy(out.data(), range->bytes.data(), out.size() * sizeof(V));
    return out;
}

// One list as the renderer would see it: its viewport and copies of its commands in chain order.
struct SeenList {
    QV::Viewport* viewport = nullptr;
    std::vector<qv2DCommand> commands;
};

// Walks the lists as the renderer does (which ends the frame), copying each command and releasing the
// references it holds.
inline std::vector<SeenList> DrainLists() {
    std::vector<SeenList> seen;
    qv2DListIterator it;
    for (qv2DList* list = qv_2D_BeginLists(&it); list; list = qv_2D_AdvanceList(&it)) {
        SeenList entry;
        entry.viewport = list->viewport;
        for (qv2DCommand* c = list->first.load(); c; c = c->next.load()) {
            entry.commands.push_back(*c);
            qv_2D_ReleaseCommandReferences(c);
        }
        seen.push_back(std::move(entry));
    }
    return seen;
}

// An open display with the keeping pools, a fresh queue and the calling thread's 2D state at its start
// values; everything undone afterwards.
// An open 1280 x 720 display whose 2D commands take their vertices from the pools, and its close (the
// pools are left to the caller, who keeps them for as long as the display is open).
inline void Open2DDisplay(KeepingPools* pools) {
    qv_ImageMaps_Open();
    qv_2D_Reset();
    qv_GraphicsDevice_ResetState();
    qv_Display_SetBackBufferSize(1280, 720);
    qv_Display_SetOpen(true);
    qv_DynamicVertices_SetPools(pools);
    qv_2D_GetThreadState() = qv2DThreadState{};
}
inline void Close2DDisplay() {
    qv_2D_Reset();
    qv_GraphicsDevice_ResetState();
    qv_2D_GetThreadState() = qv2DThreadState{};
}

class Open2D : public ::testing::Test {
protected:
    void SetUp() override { Open2DDisplay(&pools); }
    void TearDown() override { Close2DDisplay(); }

    KeepingPools pools;
};

// An image of a size (no texture), released when the holder goes.
class TestImage {
public:
    TestImage(int width, int height, std::uint8_t flagsC = 0) : m_image(qv_Image_CreateEmpty(width, height, QV_IMAGE_8888, nullptr)) {
        m_image->flagsC.fetch_or(flagsC);
    }
    ~TestImage() {
        if (m_image) qv_Image_Release(m_image);
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    qvImage* get() const { return m_image; }

private:
    qvImage* m_image;
};

}  // namespace qv_2d_test
