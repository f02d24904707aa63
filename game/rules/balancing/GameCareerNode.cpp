/*
 * Builds a dotted path from the current career's name and looks up that career's level in the
 * first profile's active save slot. For a career named "x" the path is
 * "misc_tables.career_saves.x.current_level".
 */
#include "game/rules/balancing/GameCareerNode.h"

#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"

bool Game_ReadCurrentCareerNode(std::int32_t* node) {
    IGameApplication* application = IGameApplication::GetInstance();
    PlayerProfile::CManager* manager = application ? application->GetProfileManager() : nullptr;
    PlayerProfile::CProfile* profile = manager ? manager->FindActiveProfile(0) : nullptr;
    if (!profile || !node) return false;
    // Read, never made: the race's set-up may ask from a job while the profile is the main thread's.
    const std::string path = "misc_tables.career_saves." + GameSetup_ReadText(SettingKeys::career_current()) + ".current_level";
    const QV::CDataObject* level = static_cast<const QV::CDataObject&>(profile->GetActiveSlot()->GetNode()).FindPath(path.c_str());
    *node = level ? level->GetInt() : 0;
    // A profile without the path still counts as success, with node 0; false means no profile or a
    // null pointer.
    return true;
}

// The start value 0 survives a failed read.
std::int32_t Game_GetCurrentCareerNode() {
    std::int32_t node = 0;
    Game_ReadCurrentCareerNode(&node);
    return node;
}
