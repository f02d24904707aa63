// CRustpailCommand: the application as the menu scripts see it, the Lua object "Application" of class
// "ApplicationCommands": questions about the application (saving, mods, downloads, the platform), the
// graphics profiles, and quitting.
//
// One exists, made by start-up and deleted by the application; it only refers to the application. Its
// wrapper in a Lua state reports a null object once it is deleted.
//
// Threads: its methods run under the Lua state's lock of the menus, on the main thread.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class CGameUI;
class CRustpail;

class CRustpailCommand : public QV::CLuaClass<CRustpailCommand> {
public:
    static constexpr const char* kLuaClassName = "ApplicationCommands";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CRustpailCommand> kLuaMethods[];
    // The one level archive that ships whole: it never waits for a download.
    static constexpr const char* kAlwaysPresentArchive = "lev_business_district.zad";

    explicit CRustpailCommand(CRustpail* application) : m_application(application) {}

    // Registers the class in the state and makes the object (nil for null) its global "Application".
    static void Publish(QV::ILuaStateProvider& host, CRustpailCommand* command);

    int IsWrakkModsEnabled(IStack& stack);
    int IsSavingEnabled(IStack& stack);
    int IsZadDownloaded(IStack& stack);
    int StreamingDownloadProgress(IStack& stack);
    int get_graphics_profile(IStack& stack);
    int Quit(IStack& stack);
    int ShowLogInScreen(IStack& stack);
    int OnPressStart(IStack& stack);
    int RetrySaveOperation(IStack& stack);
    int DisableSaving(IStack& stack);
    int Is_Xbone_version(IStack& stack);
    int Is_PC_version(IStack& stack);
    int Is_PS4_version(IStack& stack);
    int Is_DEV_version(IStack& stack);

private:
    CRustpail* m_application;
};

// Publishes the command object (or nil) as "Application" in the menus' Lua state (under the state's lock);
// nothing before the UI is started.
void GameUI_RegisterApplicationObject(CGameUI& ui, CRustpailCommand* command);
