// CVTEnvironmentSetup: the race's virtual-texture set-up. A level may ship its large environment textures
// as virtual textures under "ZAD_VT\<level>": one "Environments.ZAD" with the environment data and any
// number of "Pages_*.ZAD" holding the specular ("*_S.TDX"), normal ("*_N.TDX") and diffuse ("*_D.TDX")
// pages. The set-up mounts them into four content trees of its own and starts the process's
// virtual-texture manager with a page size and a feedback view size chosen from the display's memory
// class ("display.vram") and the screen size.
//
// Life: the game view makes one with the race's view (its four trees made at once); the race's set-up
// step calls SetupOnce with the level's name; the record goes with the view at the race's teardown, and
// when it ever started the manager it shuts the manager's level down first.
//
// Threads: the race's set-up and teardown steps, one at a time (a worker or the main thread). The trees take their own locks; the manager
// is started and shut down while holding a use of the graphic system.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graphics/render/vt/qv_VtTypes.h"

class CConfig;
namespace QV {
class IContentTree;
}  // namespace QV

class CVTEnvironmentSetup {
public:
    static constexpr const char* kFolderName = "VirtualTextures";
    static constexpr const char* kArchiveFolder = "ZAD_VT";
    // The level range the manager's feedback asks for, packed as its option word: finest 1, coarsest 14.
    static constexpr std::uint8_t kMinLevel = 1;
    static constexpr std::uint8_t kMaxLevel = 14;

    CVTEnvironmentSetup();
    ~CVTEnvironmentSetup();
    CVTEnvironmentSetup(const CVTEnvironmentSetup&) = delete;
    CVTEnvironmentSetup& operator=(const CVTEnvironmentSetup&) = delete;

    // Mounts the level's archives and starts the manager, reading "debugging.vt.enabled" and
    // "display.vram" from config (null: the application's). Switched off, nothing changes. A level
    // without its "Environments.ZAD" ends inactive with the environment tree cleared. A name that could
    // leave the archive folder ("\", "/", "..", ":" or empty) is refused and logged, and nothing is mounted.
    void SetupOnce(const char* levelName, CConfig* config = nullptr);
    bool IsActive() const { return m_active; }

    QV::IContentTree* GetEnvironmentTree() const { return m_environment; }
    QV::IContentTree* GetSpecularTree() const { return m_specular; }
    QV::IContentTree* GetNormalTree() const { return m_normal; }
    QV::IContentTree* GetDiffuseTree() const { return m_diffuse; }
    // What the last SetupOnce handed the manager.
    const QV::VtSettings& GetLastSettings() const { return m_settings; }

    // A level name that stays inside its own folder under the archive folder.
    static bool IsSafeLevelName(const char* name);
    // The start parameters for the level: the trees, names, the page size (64 from a memory class of 2,
    // else 32), the level range, and the feedback view size for a screen of width x height.
    QV::VtSettings MakeSettings(const std::string& level, std::int32_t vram, std::uint32_t width,
                                std::uint32_t height) const;

private:
    void MountPages(const std::string& folder);

    QV::IContentTree* m_environment;
    QV::IContentTree* m_specular;
    QV::IContentTree* m_normal;
    QV::IContentTree* m_diffuse;
    bool m_active = false;
    bool m_managerStarted = false;  // a later level without archives does not undo a start: the teardown does
    QV::VtSettings m_settings;
};
