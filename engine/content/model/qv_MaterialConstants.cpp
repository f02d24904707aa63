// Material constants set by row: the material-data rows write the record's fields, every other row
// goes to the user constant buffer of its constant-buffer id.
#include "engine/content/model/qv_Material.h"

#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_ShaderConstantTypes.h"
#include "engine/graphics/device/qv_ShaderParams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QV {

namespace {

constexpr int kQvMaxConstantFloats = 4;
// The largest constant buffer the device takes.
constexpr std::uint32_t kQvMaxConstantBufferBytes = 65536;

// Reads up to count floats; a component that cannot be read keeps what out holds.
void ReadFloats(const char*& cursor, float* out, int count) {
    if (!cursor) return;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const float value = std::strtof(cursor, &end);
        if (end == cursor) return;  // nothing more to read: the rest stay as they are
        out[i] = value;
        cursor = end;
    }
}

}  // namespace

void Material::SetConstant(std::int32_t row, std::int32_t count, const char*& cursor) {
    if (count < 1 || count > kQvMaxConstantFloats) return;
    float v[kQvMaxConstantFloats] = {1.0f, 1.0f, 1.0f, 1.0f};
    switch (row) {
        case 0:
            return;
        case 1:
            qv_ReadFloat3(cursor, v);
            std::copy(v, v + 3, mDiffuseColour);
            break;
        case 3:
            qv_ReadFloat3(cursor, v);
            for (int i = 0; i < 3; ++i) mEmissiveColour[i] = std::pow(v[i], kMaterialEmissiveGamma);
            break;
        case 4:
            qv_ReadFloat3(cursor, v);
            std::copy(v, v + 3, mSpecularColour);
            break;
        case 6:
            if (count == 1) {
                ReadFloats(cursor, v, 1);
                v[1] = v[2] = v[0];
            } else {
                qv_ReadFloat3(cursor, v);
            }
            std::copy(v, v + 3, mMultiplier);
            break;
        case 5:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14: {
            ReadFloats(cursor, v, 1);
            float* const targets[] = {&mSpecPower, nullptr,     &mAlphaCutoff, &mEmissiveFactor,
                                      &mUVSlots[kBlendUVSlot], &mUVSlots[kLayer1UVSlot], &mUVSlots[kLayer2UVSlot],
                                      &mUVSlots[kTransmissiveFactor], &mBlendFactor, &mFalloff};
            *targets[row - 5] = v[0];
            break;
        }
        default: {
            // Row 2 and the rows of other buffers: written at the row's offset of the buffer of its id.
            const Graphics::ShaderConstantEntry* entry = qv_ShaderConstant_Get(row);
            if (!entry) return;
            ReadFloats(cursor, v, count);
            MaterialConstantBuffer* at = FindOrAddConstantBuffer(entry->constantBufferId);
            if (!at) return;
            const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(float);
            const std::size_t offset = static_cast<std::size_t>(entry->byteOffset);
            if (offset + bytes > at->data.size()) return;  // a row outside its buffer writes nothing
            std::memcpy(at->data.data() + offset, v, bytes);
            at->handle.flags |= Graphics::kQvConstantBufferChanged;
            return;
        }
    }
    MarkConstantsChanged();
}

MaterialConstantBuffer* Material::FindOrAddConstantBuffer(std::int32_t id) {
    auto at = std::lower_bound(mConstantBuffers.begin(), mConstantBuffers.end(), id,
                               [](const MaterialConstantBuffer& record, std::int32_t key) {
                                   return static_cast<std::uint32_t>(record.id) < static_cast<std::uint32_t>(key);
                               });
    if (at != mConstantBuffers.end() && at->id == id) return &*at;
    const std::uint32_t size = qv_ConstantBuffer_GetSize(id);
    // A buffer of no fixed size ("$Globals") holds no material constants.
    if (size == 0 || size > kQvMaxConstantBufferBytes) return nullptr;
    MaterialConstantBuffer record;
    record.id = id;
    record.handle.size = size;
    if (mEffect) record.slot = mEffect->FindConstantBufferSlot(static_cast<std::uint32_t>(id)).index;
    try {
        record.data.assign(size, 0);
        return &*mConstantBuffers.insert(at, std::move(record));
    } catch (const std::bad_alloc&) {
        // No block, no entry: the write that wanted it writes nothing.
        return nullptr;
    }
}

void Material::WriteTypedConstant(std::int32_t row, std::uint32_t bytes, const float* value) {
    if (row == 0 || !value) return;
    // The registry belongs to the graphics system, which must exist for the write.
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use) return;
    const Graphics::ShaderConstantEntry* entry = qv_ShaderConstant_Get(row);
    if (!entry || qv_ConstantType_GetSize(entry->floatCount) != bytes) return;
    MaterialConstantBuffer* buffer = FindOrAddConstantBuffer(entry->constantBufferId);
    if (!buffer) return;
    const auto offset = static_cast<std::size_t>(entry->byteOffset);
    if (entry->byteOffset < 0 || offset + bytes > buffer->data.size()) return;  // a row past its buffer writes nothing
    std::memcpy(buffer->data.data() + offset, value, bytes);
    buffer->handle.flags |= Graphics::kQvConstantBufferChanged;
}

void Material::SetConstantFloat(std::int32_t row, const float* value) { WriteTypedConstant(row, 4, value); }
void Material::SetConstantFloat2(std::int32_t row, const float* value) { WriteTypedConstant(row, 8, value); }
void Material::SetConstantFloat3(std::int32_t row, const float* value) { WriteTypedConstant(row, 12, value); }
void Material::SetConstantFloat4(std::int32_t row, const float* value) { WriteTypedConstant(row, 16, value); }

void Material::SetConstantFromText(std::int32_t row, std::int32_t count, const char* text) {
    const char* cursor = text ? text : "";
    SetConstant(row, count, cursor);
    MarkConstantsChanged();
}

}  // namespace QV

void qv_ReadFloat2(const char*& cursor, float out[2]) {
    out[0] = out[1] = 1.0f;
    QV::ReadFloats(cursor, out, 2);
}

void qv_ReadFloat3(const char*& cursor, float out[3]) {
    out[0] = out[1] = out[2] = 1.0f;
    QV::ReadFloats(cursor, out, 3);
}

void qv_ReadFloat4(const char*& cursor, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    QV::ReadFloats(cursor, out, 4);
}
