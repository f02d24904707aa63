/*
 * Picks a built-in 2D vertex program from a vertex format word and creates it the first time it is
 * asked for. One row table maps the colour bits and the number of texture pairs to a holder slot
 * and to the word that names the embedded byte code. The slot look-up and the getter both read
 * that table, so they agree on which words have a program. The getter then finds the byte code by
 * name, has the shader created under the graphics lock and keeps it in the holder for later calls.
 */
#include "engine/graphics/render/qv_BuiltInVertexShaders.h"

#include <cstdio>
#include <cstring>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/diag/qv_Assert.h"
#include "platform/d3dcompiler/qvD3DEmbeddedShader.h"

extern const qvEmbeddedShader kQvBuiltIn2DShaders[];
extern const std::size_t kQvBuiltIn2DShadersCount;

using QV::Graphics::DeviceRef;

namespace {

constexpr std::uint32_t kColourBits = 0x1800;
constexpr int kTextureSetShift = 13;
constexpr std::uint32_t kTextureSetMask = 0xF;

// The program of each slot, by the format word it was written for ("vs2d_<word>" in the embedded table).
struct SlotRow {
    bool colour;
    std::uint32_t sets;
    int slot;
    std::uint32_t word;
};
constexpr SlotRow kRows[] = {
    {true, 0, 1, 0x0801}, {true, 1, 2, 0x2801}, {true, 2, 3, 0x4801}, {false, 1, 5, 0x2001}, {false, 2, 4, 0x4001},
};

// Either colour bit counts as colour: 0x3001 has 0x1000 set and (0x3001 >> 13) & 0xF = 1 pair, so
// it lands on the 0x2801 row, slot 2.
const SlotRow* RowFor(std::uint32_t flags) {
    const bool colour = (flags & kColourBits) != 0;
    const std::uint32_t sets = (flags >> kTextureSetShift) & kTextureSetMask;
    for (const SlotRow& row : kRows)
        if (row.colour == colour && row.sets == sets) return &row;
    return nullptr;
}

const qvEmbeddedShader* Embedded(std::uint32_t word) {
    char name[16];
    std::snprintf(name, sizeof name, "vs2d_%04x", static_cast<unsigned>(word));
    for (std::size_t i = 0; i < kQvBuiltIn2DShadersCount; ++i)
        if (std::strcmp(kQvBuiltIn2DShaders[i].name, name) == 0) return &kQvBuiltIn2DShaders[i];
    return nullptr;
}

}  // namespace

int qv_BuiltInVertexShader_Slot(std::uint32_t flags) {
    const SlotRow* row = RowFor(flags);
    return row ? row->slot : -1;
}

DeviceRef<qvD3D11VertexShader> qv_BuiltInVertexShader_Get(qvBuiltInVertexShaders* holder, std::uint32_t flags,
                                                          QV::Graphics::RenderDevice* device) {
    QV_ASSERT_MSG(holder, "qv_BuiltInVertexShader_Get needs its holder");
    const SlotRow* row = RowFor(flags);
    if (!row) return {};
    DeviceRef<qvD3D11VertexShader>& slot = holder->slots[static_cast<std::size_t>(row->slot)];
    // A failed creation leaves the slot empty, so the next call for this format tries again.
    if (!slot) {
        const qvEmbeddedShader* blob = Embedded(row->word);
        // The layout follows the word the program was written for: the caller's word may carry bits
        // (instancing, packing) that the program's inputs do not read.
        if (blob) slot = qv_Graphics_CreateShaderFromBlob(blob->bytes, blob->size, row->word, device);
    }
    return slot;
}

DeviceRef<qvD3D11VertexShader> qv_Graphics_CreateShaderFromBlob(const void* blob, std::size_t size, std::uint32_t flags,
                                                                QV::Graphics::RenderDevice* device) {
    // Taken before the device is looked up, so that the look-up and the creation happen under the
    // same hold of the lock.
    const qvGraphicsLockScope lock;
    if (!device) device = qv_GraphicSystem_GetDevice();
    return device ? device->CreateVertexShader(blob, size, flags) : DeviceRef<qvD3D11VertexShader>{};
}
