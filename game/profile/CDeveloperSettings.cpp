/*
 * Binds a view to the player node's "developer" table, creating it when absent, then fills in
 * missing defaults.
 */
#include "game/profile/CDeveloperSettings.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "game/profile/PlayerProfileDefaults.h"

namespace PlayerProfile {

CDeveloperSettings::CDeveloperSettings(QV::CDataObject& playerNode) : m_node(playerNode.FindNamed("developer", true)) {
    FillAbsent(*m_node, DeveloperDefaults());
}

}  // namespace PlayerProfile
