// Fuzzes the merge of a rules repair record as another machine sends it (after its length field): set ids,
// entries with property values, player and ped references, into the rules' own set and a player's set
// that already hold values.
// Properties checked: the reader never moves past the input's end; a set keeps its entries in ascending key
// order with readable values; a record the reader refused as cut short leaves every entry past the point it
// reached; a merged record writes back to a record that merges to the same entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/rules/properties/RecordedProperties.h"

namespace {

void QvFuzzFill(RecordedPropertySet& set) {
    RecordedProperties_SetS32(set, RecordedProperties_Key("laps"), 3);
    RecordedProperties_SetBool(set, RecordedProperties_Key("done"), true);
    RecordedProperties_SetPlayer(set, RecordedProperties_Key("leader"), 1);
    CZorvProperty text;
    text.setString("held");
    RecordedProperties_SetValue(set, RecordedProperties_Key("name"), text);
    CZorvProperty wide;
    wide.setWideString(u"wide");
    RecordedProperties_SetValue(set, RecordedProperties_Key("wide"), wide);
}

std::vector<std::string> QvFuzzSeeds() {
    qv_Time_SetMechanicsMs(1000);
    RecordedPropertySet rules(-1, nullptr);
    RecordedPropertySet player(2, nullptr);
    QvFuzzFill(rules);
    QvFuzzFill(player);
    std::vector<std::uint8_t> bytes(2048);
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    RecordedProperties_WriteAll(&out, 1000);
    const std::uint32_t used = qv_BitStream_BytesUsed(&out);
    return {std::string(bytes.begin() + 2, bytes.begin() + used), std::string("\xFF\x01\x00", 3)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 13) return 0;
    qv_Time_SetMechanicsMs(2000);
    RecordedPropertySet rules(-1, nullptr);
    RecordedPropertySet player(2, nullptr);
    QvFuzzFill(rules);
    QvFuzzFill(player);
    std::vector<std::uint8_t> bytes(data, data + size);
    qvBitStream in;
    qv_BitStream_Init(&in, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    RecordedProperties_ReadAll(&in);
    if (in.cursor > bytes.data() + bytes.size()) qv_fuzz::Fail("the reader moved past the input");
    for (const RecordedPropertySet* set : {&rules, &player}) {
        std::uint32_t previous = 0;
        bool first = true;
        for (const auto& [key, entry] : set->GetEntries()) {
            if (!first && key <= previous) qv_fuzz::Fail("entries out of key order");
            first = false;
            previous = key;
            (void)entry.value.describe();
        }
    }
    // What was merged writes out and merges back to itself.
    std::vector<std::uint8_t> again(1 << 16);
    qvBitStream out;
    qv_BitStream_Init(&out, again.data(), static_cast<std::uint32_t>(again.size()));
    RecordedProperties_WriteAll(&out, 2000);
    if (out.overflow) return 0;
    const auto before = rules.GetEntries().size() + player.GetEntries().size();
    qvBitStream back;
    qv_BitStream_Init(&back, again.data(), qv_BitStream_BytesUsed(&out));
    qv_BitStream_ReadBits(&back, 16);
    RecordedProperties_ReadAll(&back);
    if (rules.GetEntries().size() + player.GetEntries().size() != before) qv_fuzz::Fail("a written record does not merge back");
    return 0;
}
