// Name keys: CRC-32 of the name's bytes, continued piece by piece.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/system/hash/qv_CrcKey.h"

namespace {

// Runs one key through the set, append, continue and clear calls, comparing whole names with names
// built from pieces.
TEST(CrcKey, KeysAreTheStandardCrcAndContinueOverPieces) {
    // A nonzero start shows that FromName replaces the old key instead of continuing from it.
    std::uint32_t key = 77;
    qv_CrcKey_FromName(&key, "123456789");
    EXPECT_EQ(key, 0xCBF43926u);

    qv_CrcKey_FromName(&key, "");
    EXPECT_EQ(key, 0u);
    qv_CrcKey_Set(&key, nullptr);
    EXPECT_EQ(key, 0u);

    std::uint32_t ab = 0, a = 0;
    qv_CrcKey_FromName(&ab, "ab");
    qv_CrcKey_FromName(&a, "a");
    std::uint32_t appended = a;
    qv_CrcKey_Append(&appended, "b");
    EXPECT_EQ(appended, ab);
    // Continue returns the new key and takes the old one by value, whereas Append updates in
    // place.
    EXPECT_EQ(qv_CrcKey_Continue("b", a), ab);

    qv_CrcKey_Append(&appended, "");
    qv_CrcKey_Append(&appended, nullptr);
    EXPECT_EQ(appended, ab);
    EXPECT_EQ(qv_CrcKey_Continue("", 0x1234u), 0x1234u);

    qv_CrcKey_Set(&appended, "123456789");
    EXPECT_EQ(appended, 0xCBF43926u);
    qv_CrcKey_Clear(&appended);
    EXPECT_EQ(appended, 0u);
}

}  // namespace
