/*
 * Produces a profile's text, the checksum that shows whether it changed, and the text for its save
 * time. The checksum works on the written text, line by line.
 */
#include "game/profile/PlayerProfileText.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/locale/qv_DateFormat.h"

namespace {

constexpr std::string_view kSaveTimeLine = "last_save_time = ";

bool IsSaveTimeLine(std::string_view line) {
    const std::size_t text = line.find_first_not_of(" \t");
    return text != std::string_view::npos && line.substr(text).starts_with(kSaveTimeLine);
}

}  // namespace

std::string PlayerProfile_WriteText(const QV::CDataObject& root) { return root.ToString(); }

std::uint32_t PlayerProfile_FilteredTextCrc(std::string_view text) {
    std::uint32_t crc = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The length takes in the LF, so line breaks count; a last line without one runs to the
        // end.
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(0, length);
        // Each CRC continues from the previous one, as if the kept lines were one block.
        if (!IsSaveTimeLine(line)) crc = qv_CRC32(crc, line.data(), line.size());
        text.remove_prefix(length);
    }
    return crc;
}

std::string PlayerProfile_TimeText() {
    return qv_DateTime_FormatTime(nullptr) + " " + qv_DateTime_FormatDate(nullptr, 0, true);
}
