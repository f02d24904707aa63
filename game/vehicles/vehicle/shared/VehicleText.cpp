/*
 * Turns a tag into displayable text and fills the placeholders of such a text.
 */
#include "game/vehicles/vehicle/shared/VehicleText.h"

#include "engine/system/locale/qv_StringTable.h"

std::u16string VehicleText_Localise(const char* tag) {
    if (!tag) return {};
    if (QV::StringTable* table = QV::StringTable::GetInstance()) return table->GetStringFromLocTag(tag);
    std::u16string widened;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would widen
    // to 0xFFE9.
    for (const char* c = tag; *c; ++c) widened.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    return widened;
}

std::u16string VehicleText_Substitute(const std::u16string& text, const std::u16string& argument) {
    static const std::u16string kMarker = u"%0";
    std::u16string out;
    std::size_t at = 0;
    // The search resumes behind the marker in the source text, so a "%0" inside the argument stays
    // as it is.
    for (std::size_t found = text.find(kMarker); found != std::u16string::npos; found = text.find(kMarker, at)) {
        out.append(text, at, found - at);
        out.append(argument);
        at = found + kMarker.size();
    }
    out.append(text, at, std::u16string::npos);
    return out;
}
