/*
 * Reads and writes four texts directly in a profile node, which therefore has to outlive the
 * object; the constructor fills the gaps, so a later read finds each key.
 */
#include "game/profile/CPowerupShortcuts.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace PlayerProfile {

namespace {

std::string DirectionKey(int direction) { return "direction_" + std::to_string(direction + 1); }

}  // namespace

CPowerupShortcuts::CPowerupShortcuts(QV::CDataObject& node) : m_node(&node) {
    for (int direction = 0; direction < kDirections; ++direction) {
        const std::string key = DirectionKey(direction);
        // Looks without creating first, because setting the text regardless would wipe a shortcut
        // that is already stored. Direction 3, for instance, is the key "direction_4".
        if (!m_node->FindNamed(key, false)) m_node->FindNamed(key, true)->SetText("");
    }
}

void CPowerupShortcuts::SetDirection(int direction, const std::string& text) {
    QV_ASSERT_MSG(m_node, "shortcuts are written to the profile node they were made on");
    m_node->FindNamed(DirectionKey(direction), true)->SetString(text);
}

std::string CPowerupShortcuts::GetDirection(int direction) const {
    QV_ASSERT_MSG(m_node, "shortcuts are read from the profile node they were made on");
    const QV::CDataObject* node = m_node->FindNamed(DirectionKey(direction), false);
    return node ? node->GetString() : std::string();
}

}  // namespace PlayerProfile
