// Fuzzes the networked property messages and the property wire form with arbitrary bytes: the input is
// read once as one property and once as a "NetworkProperties" message for a live set.
// Properties: nothing is read past the input; every property a message leaves in the set has a kind that
// travels (types 1 to 8) and a text within what a property holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/ui/properties/qv_NetworkProperties.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::string Seed(std::uint16_t owner, const std::vector<std::pair<std::uint32_t, CZorvProperty>>& entries) {
    std::vector<std::uint8_t> buffer(1200, 0);
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    qv_BitStream_WriteBits(&stream, owner, 16);
    for (const auto& [key, property] : entries) {
        qv_BitStream_WriteBits(&stream, key, 32);
        property.writeToBitStream(stream);
    }
    const std::size_t used = static_cast<std::size_t>(stream.cursor - buffer.data()) + (stream.offset ? 1 : 0);
    return std::string(reinterpret_cast<const char*>(buffer.data()), used);
}

std::vector<std::string> Seeds() {
    CZorvProperty number, text, wide, flag, big;
    number.setS32(-7);
    text.setString("ready");
    const char16_t units[] = {0x41, 0x20AC, 0};
    wide.setWideString(units);
    flag.setBool(true);
    big.setU64(0x1122334455667788ull);
    return {Seed(1, {{10, number}, {11, text}}), Seed(1, {{12, wide}, {13, flag}, {14, big}}), Seed(1, {})};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(Seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for ASan
    {
        qvBitStream stream;
        qv_BitStream_Init(&stream, copy.data(), static_cast<std::uint32_t>(copy.size()));
        CZorvProperty property;
        property.readFromBitStream(stream);
        if (property.getType() > kQvPropertyType_Bool) qv_fuzz::Fail("a read gave a kind that does not travel");
        if (stream.cursor > copy.data() + copy.size()) qv_fuzz::Fail("the read ran past the input");
    }
    QV::NetworkProperties set(1);
    if (size >= 2) {
        // The message is for the live set whatever owner it names.
        copy[0] = 1;
        copy[1] = 0;
    }
    QV::NetworkProperties::Receive(copy.data(), copy.size());
    for (const auto& [key, property] : set.GetProperties()) {
        const std::int32_t type = property->getType();
        if (type < kQvPropertyType_U64 || type > kQvPropertyType_Bool) qv_fuzz::Fail("a kept property has no value");
        if (std::strlen(property->getString()) > CZorvProperty::kMaxTextLength) qv_fuzz::Fail("a text too long");
    }
    set.Clear();  // drops what waits for other owners too
    return 0;
}
