// PlayerProfile::CDeveloperSettings: the developer race settings of a profile, the table "developer" of
// the player node (environment, level, race, player and computer counts, cops, pedestrians, the
// screenshot settings, the game type). The race set-up reads the node. A view; it owns no node.
#pragma once

namespace QV {
class CDataObject;
}

namespace PlayerProfile {

class CDeveloperSettings {
public:
    // Makes "developer" when absent and fills its absent keys with their defaults.
    explicit CDeveloperSettings(QV::CDataObject& playerNode);
    CDeveloperSettings(const CDeveloperSettings&) = delete;
    CDeveloperSettings& operator=(const CDeveloperSettings&) = delete;

    QV::CDataObject& GetNode() const { return *m_node; }

private:
    QV::CDataObject* m_node;
};

}  // namespace PlayerProfile
