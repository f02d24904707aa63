#pragma once
// Buffer8: a reference-counted byte buffer on the engine heap.
//
// The buffer is allocated with qv_Mem_New, which never answers null; a size of 0 still holds a 1-byte
// block. The data is freed with the buffer (by the Release that finds the count at 0).

#include <cstdint>

#include "engine/system/objects/qv_ReferenceCount.h"

class Buffer8 : public QV::ReferenceCount {
public:
    // Allocates `size` bytes and copies `size` bytes from `data` when size is non-zero.
    Buffer8(uint32_t size, const void* data);
    ~Buffer8() override;

    uint8_t* GetData() { return m_data; }
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }

private:
    uint8_t* m_data;
    uint32_t m_size;
};
