// QV::Graphics::VertexLayoutRegistry: the instance formats that instanced draws read from a second
// vertex stream, named by the top byte of a vertex-format word, and the input layouts made per full
// format word.
//
// An instance format is a list of elements (semantic name, rows of one 16-byte register each, slot,
// kind, step rate). Offsets follow the constant-register packing rule: a row that does not fit in what
// is left of the current 16-byte row starts the next one; the stride is rounded up to a whole row.
// Handle = position in the format list + 1; handle 0 means "not instanced".
//
// Engine formats, registered by the renderer at its construction (RegisterEngineInstanceFormats):
//   1  WORLD_MATRIX x3 (0), INSTANCE_COLOUR (48), INSTANCE_CUBEMAPID uint4 (64), PREV_WORLD_MATRIX x3 (80); 128
//   2  the same and BONE_BASE_INDEX uint (128); 144
//
// Threads: formats are registered during start-up and only read afterwards. The layout cache has its
// own mutex, since vertex shaders are made on loader and render threads alike. One registry lives
// while the graphics system does; qv_VertexLayoutRegistry_Get reaches it.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locks/qv_ThreadSafety.h"

struct qvD3D11InputElementDesc;
class qvD3D11InputLayout;

namespace QV::Graphics {

// Element kinds: row sizes 12, 16, 16 and 4 bytes; kind 4 ends a list.
enum InstanceElementKind : std::int32_t {
    kQvInstanceFloat3 = 0,
    kQvInstanceFloat4 = 1,
    kQvInstanceUint4 = 2,
    kQvInstanceUint = 3,
    kQvInstanceEnd = 4,
};

struct InstanceElement {
    const char* name;
    std::int32_t rows;
    std::int32_t slot;
    std::int32_t offset;  // set at registration
    std::int32_t kind;
    std::int32_t step;  // non-zero: per-instance

    // The device format of the element's kind (qv_Graphics_ElementFormat).
    std::uint32_t GetFormat() const;
};
// The element descriptions of vertex layouts are these records.
using VertexElement = InstanceElement;

struct InstanceFormat {
    const InstanceElement* elements = nullptr;
    std::int32_t count = 0;
    std::int32_t stride = 0;
};

class VertexLayoutRegistry {
public:
    VertexLayoutRegistry();
    ~VertexLayoutRegistry();
    VertexLayoutRegistry(const VertexLayoutRegistry&) = delete;
    VertexLayoutRegistry& operator=(const VertexLayoutRegistry&) = delete;

    // Appends the list (ended by an element of kind 4) as a new format; an empty list adds nothing.
    void RegisterInstanceFormat(const InstanceElement* elements);
    // The first format with `count` elements equal to these (rows, slot, kind, step, name), or -1.
    std::int32_t FindInstanceFormat(const InstanceElement* elements, std::int32_t count) const;
    // The engine's format for a word: 1 unskinned, 2 skinned (blend bits set), -1 if not registered.
    std::int32_t GetInstanceFormatHandle(std::uint32_t format) const;
    // The format of a handle 1..count into `out`; any other handle leaves `out` untouched.
    void GetInstanceFormat(std::int32_t handle, InstanceFormat& out) const;
    // Appends one input element per row of the word's instance format, advancing `count`. Handle 0 adds
    // nothing; an unregistered handle is a fatal error ("Invalid instance format handle"). `elements` has
    // room for 32, the most a layout takes; rows past that are not written.
    void AppendInstanceInputElements(std::uint32_t format, qvD3D11InputElementDesc* elements,
                                     std::uint32_t& count) const;
    // Registers the engine formats 1 and 2 (once; a later call adds nothing).
    void RegisterEngineInstanceFormats();

    // The cached layout for the full word (referenced by the cache), or null. `found` tells a word that is
    // cached without layout (no element to supply) from one never seen.
    qvD3D11InputLayout* FindInputLayout(std::uint32_t format, bool* found = nullptr) const;
    // Stores a layout (the cache takes a reference; null is allowed); a word already cached keeps its first.
    void AddInputLayout(std::uint32_t format, qvD3D11InputLayout* layout);
    // Drops the word's cached layout (its reference released); nothing for a word never cached.
    void RemoveInputLayout(std::uint32_t format);
    std::size_t InputLayoutCount() const;

private:
    std::vector<InstanceElement> m_elements;
    struct FormatRecord {
        std::int32_t first;
        std::int32_t count;
        std::int32_t stride;
    };
    std::vector<FormatRecord> m_formats;
    mutable qvMutex m_layoutLock;
    std::map<std::uint32_t, qvD3D11InputLayout*> m_layouts QV_GUARDED_BY(m_layoutLock);
};

}  // namespace QV::Graphics

// The registry of the living graphics system, or null.
QV::Graphics::VertexLayoutRegistry* qv_VertexLayoutRegistry_Get();
