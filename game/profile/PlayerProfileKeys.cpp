// Key names of the profile's data tree.
#include "game/profile/PlayerProfileKeys.h"

#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_TextBase32.h"

void PlayerProfile_MakeKeyName(const std::string& source, std::string& destination) {
    if (&source != &destination) destination = source;
    // Starting at index 1 leaves a leading blank alone: " a b" becomes " a_b".
    for (std::size_t at = destination.find(' ', 1); at != std::string::npos; at = destination.find(' ', at + 1)) {
        destination[at] = '_';
    }
}

std::string PlayerProfile_ProfileKey(std::int32_t profileId) {
    const std::string digits = std::to_string(profileId);
    // Decimal digits and "-" are ASCII, so each char widens to one UTF-16 unit.
    std::u16string wide(digits.begin(), digits.end());
    return "P" + qv_Base32EncodeWString(wide);
}

std::string PlayerProfile_CarKey(const std::string& carName) {
    std::string lower = carName;
    // Lower-casing must come before encoding, because the encoded text differs with letter case.
    qv_String_ToLower(lower);
    return "C" + qv_Base32EncodeString(lower);
}
