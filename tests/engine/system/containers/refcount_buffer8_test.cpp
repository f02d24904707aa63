// Buffer8: a reference-counted byte buffer on the engine heap.
#include "engine/system/containers/qv_Buffer8.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(RefCountBuffer8, CopiesItsDataIntoAnEngineBlock) {
    const char text[] = "wheel";
    auto* buffer = new Buffer8(5, text);
    ASSERT_NE(buffer->GetData(), nullptr);
    EXPECT_NE(static_cast<const void*>(buffer->GetData()), static_cast<const void*>(text));
    EXPECT_EQ(buffer->GetSize(), 5u);
    EXPECT_EQ(qv_Mem_GetSize(buffer->GetData()), 5u);
    EXPECT_EQ(std::memcmp(buffer->GetData(), "wheel", 5), 0);
    buffer->AddRef();
    buffer->Release();
    buffer->Release();  // the last reference: frees the data and the buffer
}

TEST(RefCountBuffer8, SizeZeroHoldsAOneByteBlockAndCopiesNothing) {
    // A null source with size 0 must not be read.
    auto* buffer = new Buffer8(0, nullptr);
    ASSERT_NE(buffer->GetData(), nullptr);
    EXPECT_EQ(buffer->GetSize(), 0u);
    EXPECT_EQ(qv_Mem_GetSize(buffer->GetData()), 1u);
    buffer->Release();
}
