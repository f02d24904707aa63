/*
 * Answers calls from the menu scripts by forwarding them to the application and to the parts it
 * hands out: installer, configuration, profile manager and storage. A script call arrives through
 * the method table, takes its arguments from the Lua stack, pushes its answer there and returns
 * how many values it pushed. The object keeps no state beyond the application pointer, so answers
 * are worked out afresh on each call. Parts fetched by pointer may be null; the query then gives a
 * plain default and the action does nothing or falls back.
 */
#include "game/app/CRustpailCommand.h"

#include "engine/content/install/qv_ChunkInstaller.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/app/CRustpail.h"
#include "game/core/CConfig.h"
#include "game/core/CGameUI.h"
#include "game/profile/CProfile.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"

#include <strings.h>

#include <string>

// The strings are the names scripts call, so renaming one breaks its callers even though the C++
// still builds. The null pair ends the table; new rows go before it.
const QV::LuaClassMethod<CRustpailCommand> CRustpailCommand::kLuaMethods[] = {
    {"IsWrakkModsEnabled", &CRustpailCommand::IsWrakkModsEnabled},
    {"IsSavingEnabled", &CRustpailCommand::IsSavingEnabled},
    {"IsZadDownloaded", &CRustpailCommand::IsZadDownloaded},
    {"StreamingDownloadProgress", &CRustpailCommand::StreamingDownloadProgress},
    {"get_graphics_profile", &CRustpailCommand::get_graphics_profile},
    {"Quit", &CRustpailCommand::Quit},
    {"ShowLogInScreen", &CRustpailCommand::ShowLogInScreen},
    {"OnPressStart", &CRustpailCommand::OnPressStart},
    {"RetrySaveOperation", &CRustpailCommand::RetrySaveOperation},
    {"DisableSaving", &CRustpailCommand::DisableSaving},
    {"Is_Xbone_version", &CRustpailCommand::Is_Xbone_version},
    {"Is_PC_version", &CRustpailCommand::Is_PC_version},
    {"Is_PS4_version", &CRustpailCommand::Is_PS4_version},
    {"Is_DEV_version", &CRustpailCommand::Is_DEV_version},
    {nullptr, nullptr},
};

// Without a Lua context nothing is published or remembered, so a call made too early has to be
// repeated once the context exists.
void GameUI_RegisterApplicationObject(CGameUI& ui, CRustpailCommand* command) {
    QV::CLua* lua = ui.GetLuaContext();
    // The publication takes the state's lock itself.
    if (lua) CRustpailCommand::Publish(*lua, command);
}

void CRustpailCommand::Publish(QV::ILuaStateProvider& host, CRustpailCommand* command) {
    SetGlobal(host, "Application", command);
}

int CRustpailCommand::IsWrakkModsEnabled(IStack& stack) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    stack.push_qvBool(m_application->GetModsMode());
    return 1;
}

int CRustpailCommand::IsSavingEnabled(IStack& stack) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    stack.push_qvBool(m_application->IsSavingEnabled());
    return 1;
}

int CRustpailCommand::IsZadDownloaded(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    // The comparison ignores case, so "LEV_Business_District.zad" matches too, and the installer
    // is then not asked.
    bool present = strcasecmp(name.c_str(), kAlwaysPresentArchive) == 0;
    if (!present) {
        QV::ChunkInstaller* installer = m_application->GetChunkInstaller();
        // Asked through the installer's own answer for a set of chunks: an installer that tracks its
        // downloads answers there, not from the table alone.
        const int chunk = installer ? installer->GetChunkForFile(name.c_str()) : 0;
        // With no installer the chunk number is a mere placeholder: the test stops at the null
        // pointer and the archive counts as not downloaded.
        present = installer && installer->AreChunksInstalled(&chunk, 1);
    }
    stack.push_qvBool(present);
    return 1;
}

int CRustpailCommand::StreamingDownloadProgress(IStack& stack) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    QV::ChunkInstaller* installer = m_application->GetChunkInstaller();
    const float progress = installer ? installer->GetOverallProgress() : 0.0f;
    // Converting a negative float to an unsigned integer is undefined in C++, so anything not
    // above zero becomes 0. The fraction is cut, not rounded: 57.9 is pushed as 57.
    stack.push_qvU32(progress > 0.0f ? static_cast<qvU32>(progress) : 0u);
    return 1;
}

int CRustpailCommand::get_graphics_profile(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    const CConfig* config = m_application->GetConfig();
    const QV::CDataObject* profile = config ? config->GetGraphicsProfile(name.c_str()) : nullptr;
    // An unknown profile or an absent configuration gives nil, so one value is returned on either
    // path.
    if (profile)
        static_cast<QV::CLuaStack&>(stack).push_CDataObject(*profile);
    else
        stack.return_nil();
    return 1;
}

int CRustpailCommand::Quit(IStack&) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    // Only a request: the main loop tests it at the start of its next pass, then leaves any open
    // session and saves the settings.
    m_application->RequestQuit();
    return 0;
}

int CRustpailCommand::ShowLogInScreen(IStack& stack) {
    // The platform's sign-in screen is the profile manager's; a signed-in user sees it only when forced.
    bool force = false;
    // The argument is optional; with an empty stack the flag stays false.
    if (stack.size() > 0) stack.get_qvBool(force);
    if (!force && m_application->IsPlatformUserSignedIn()) return 0;
    if (PlayerProfile::CPDManager* manager = m_application->GetPDManager()) manager->ShowSignInScreen();
    return 0;
}

int CRustpailCommand::OnPressStart(IStack&) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    if (PlayerProfile::CPDManager* manager = m_application->GetPDManager()) manager->OnPressStart();
    return 0;
}

int CRustpailCommand::RetrySaveOperation(IStack&) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    // A save the storage may retry itself is retried there; any other is a save of the settings again.
    PlayerProfile::CPDManager* manager = m_application->GetPDManager();
    Wrakk::CStorage* storage = m_application->GetStorage();
    // Both pointers are tested before the status is read. If either is null, or the status is
    // anything but retry, the settings are saved instead.
    if (manager && storage && manager->GetLocalStorageStatus() == PlayerProfile::CProfile::kStatusRetry) {
        storage->RetrySaveOperation();
    } else {
        m_application->SaveSettings();
    }
    return 0;
}

int CRustpailCommand::DisableSaving(IStack&) {
    QV_ASSERT_MSG(m_application, "a command reaches the application that made it");
    if (Wrakk::CStorage* storage = m_application->GetStorage()) storage->DisableSaving();
    return 0;
}

int CRustpailCommand::Is_Xbone_version(IStack& stack) {
    stack.push_qvBool(false);
    return 1;
}

int CRustpailCommand::Is_PC_version(IStack& stack) {
    // True here and in Is_DEV_version, so scripts can't treat the version queries as mutually
    // exclusive.
    stack.push_qvBool(true);
    return 1;
}

int CRustpailCommand::Is_PS4_version(IStack& stack) {
    stack.push_qvBool(false);
    return 1;
}

int CRustpailCommand::Is_DEV_version(IStack& stack) {
    stack.push_qvBool(true);
    return 1;
}
