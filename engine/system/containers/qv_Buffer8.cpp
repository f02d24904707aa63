#include "engine/system/containers/qv_Buffer8.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

Buffer8::Buffer8(uint32_t size, const void* data) : m_data(static_cast<uint8_t*>(qv_Mem_New(size, 0))), m_size(size) {
    QV_ASSERT_MSG(size == 0 || data, "the buffer copies size bytes from the data given");
    if (size != 0) qv_Mem_Copy(m_data, data, size);
}

Buffer8::~Buffer8() { qv_Mem_Free(m_data); }
