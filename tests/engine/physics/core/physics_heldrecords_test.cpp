// The one-line record operations: the flag and its value, the held object replaced, the first word read.
#include "engine/physics/core/qv_HeldRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Starts from flags 0x5, so a correct set gives 0x5 | 0x800 = 0x805. The second call finds the bit
// already set and must leave it set while still overwriting the value, which rules out toggling
// the bit.
TEST(HeldRecords, SettingTheValueSetsBit0x800AndKeepsTheOtherBits) {
    qvFlaggedValue record{0x5, 0};
    qv_FlaggedValue_Set(&record, -42);
    EXPECT_EQ(record.flags, 0x805u);
    EXPECT_EQ(record.value, -42);
    qv_FlaggedValue_Set(&record, 7);
    EXPECT_EQ(record.flags, 0x805u);
    EXPECT_EQ(record.value, 7);
}

struct Ended : qvIHeldObject {
    Ended(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    // Logs the name instead of freeing anything, because the objects in the test are locals. The
    // log therefore gives both which object was ended and in what order.
    void EndUse() override { log->push_back(name); }
    std::vector<std::string>* log;
    const char* name;
};

TEST(HeldRecords, ReplacingEndsTheUseOfTheHeldObjectOnly) {
    std::vector<std::string> log;
    Ended first(&log, "first"), second(&log, "second");
    qvHeldObjectSlot slot{nullptr};
    qv_HeldObject_Replace(&slot, &first);  // nothing held yet: nothing ended
    EXPECT_TRUE(log.empty());
    // The slot holds first here, so first is ended and second is stored without being ended
    // itself.
    qv_HeldObject_Replace(&slot, &second);
    EXPECT_EQ(log, (std::vector<std::string>{"first"}));
    EXPECT_EQ(slot.object, &second);
    qv_HeldObject_Replace(&slot, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(slot.object, nullptr);
}

// Reading from bytes + 1 starts at an odd offset into the array. The bytes 78 56 34 12 make
// 0x12345678 in little-endian order, and the leading 0xFF would show up if the read began one byte
// early.
TEST(HeldRecords, TheFirstWordIsReadWhateverItsAlignment) {
    const unsigned char bytes[7] = {0xFF, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00};
    EXPECT_EQ(qv_Object_ReadFirstWord(bytes + 1), 0x12345678u);
    const struct {
        std::uint32_t first;
        float second;
    } object{0xCAFEF00Du, 1.0f};
    EXPECT_EQ(qv_Object_ReadFirstWord(&object), 0xCAFEF00Du);
}

}  // namespace
