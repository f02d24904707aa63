// PlayerProfile::CPowerupShortcuts: the four powerup shortcut texts of a save slot, the node
// "powerup_shortcut" with the keys "direction_1" to "direction_4". A view over its node; it owns none.
#pragma once

#include <string>

namespace QV {
class CDataObject;
}

namespace PlayerProfile {

class CPowerupShortcuts {
public:
    static constexpr int kDirections = 4;

    // Each of the four keys that is absent becomes the empty text.
    explicit CPowerupShortcuts(QV::CDataObject& node);
    CPowerupShortcuts(const CPowerupShortcuts&) = delete;
    CPowerupShortcuts& operator=(const CPowerupShortcuts&) = delete;

    // Direction i counts from 0: its key is "direction_" and i + 1.
    void SetDirection(int direction, const std::string& text);
    // The text, or empty when the key does not exist (nothing is created).
    std::string GetDirection(int direction) const;

private:
    QV::CDataObject* m_node;
};

}  // namespace PlayerProfile
