#include "game/view/env/CVTEnvironmentSetup.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"

namespace {

constexpr const char* kEnvironmentArchive = "Environments.ZAD";
constexpr const char* kEnvironmentFolder = "Environments";
constexpr const char* kPageArchives = "Pages_*.ZAD";
// The page trees in the order they are filled, each with the page files it takes.
constexpr const char* kSpecularPages = "*_S.TDX";
constexpr const char* kNormalPages = "*_N.TDX";
constexpr const char* kDiffusePages = "*_D.TDX";
// From this memory class on, pages are 64 wide and the feedback view is half the screen, not a quarter.
constexpr std::int32_t kLargeVram = 2;

void DeleteTree(QV::IContentTree* tree) {
    if (tree) qv_Content_DeleteContentTree(tree);
}

CConfig* ApplicationConfig() {
    IGameApplication* application = IGameApplication::GetInstance();
    return application ? application->GetConfig() : nullptr;
}

}  // namespace

CVTEnvironmentSetup::CVTEnvironmentSetup()
    : m_environment(qv_Content_NewContentTree()),
      m_specular(qv_Content_NewContentTree()),
      m_normal(qv_Content_NewContentTree()),
      m_diffuse(qv_Content_NewContentTree()) {}

CVTEnvironmentSetup::~CVTEnvironmentSetup() {
    if (m_managerStarted) {
        qvServiceUseGuard<QV::GraphicSystem> system(QV::GraphicSystem::Instance());
        if (QV::CVtManager* manager = qv_Vt_GetManager()) manager->ShutdownForLevel();
    }
    DeleteTree(m_environment);
    DeleteTree(m_specular);
    DeleteTree(m_normal);
    DeleteTree(m_diffuse);
}

bool CVTEnvironmentSetup::IsSafeLevelName(const char* name) {
    if (!name || !*name) return false;
    return !std::strchr(name, '\\') && !std::strchr(name, '/') && !std::strchr(name, ':') && !std::strstr(name, "..");
}

QV::VtSettings CVTEnvironmentSetup::MakeSettings(const std::string& level, std::int32_t vram, std::uint32_t width,
                                                 std::uint32_t height) const {
    QV::VtSettings settings;
    settings.contentOwner = m_environment;
    settings.specularContent = m_specular;
    settings.normalContent = m_normal;
    settings.diffuseContent = m_diffuse;
    settings.baseFolder = kFolderName;
    settings.environment = level;
    const bool large = vram >= kLargeVram;
    settings.cacheColumns = settings.cacheRows = large ? 64 : 32;
    settings.minLevel = kMinLevel;
    settings.maxLevel = kMaxLevel;
    settings.shaderValue = 0;
    // The feedback view: half the screen on the larger memory classes, a quarter otherwise, never below
    // the smallest view the feedback still reads well from.
    if (large) {
        settings.analysisWidth = (width & ~1u) > 256 ? width / 2 : 128;
        settings.analysisHeight = (height & ~1u) > 720 ? height / 2 : 360;
    } else {
        settings.analysisWidth = (width & ~3u) > 512 ? width / 4 : 128;
        settings.analysisHeight = (height & ~3u) > 512 ? height / 4 : 128;
    }
    settings.specularGamma = 1;
    settings.diffuseGamma = 1;
    return settings;
}

void CVTEnvironmentSetup::MountPages(const std::string& folder) {
    // A plain search names files without their extension; a query keeps it, so each archive opens by its
    // full name.
    QV::QueryContext query;
    QV::CSearchResults found;
    qv_Content_Search(folder.c_str(), kPageArchives, false, found, &query);
    std::vector<std::string> archives;
    for (std::size_t i = 0; i < found.GetCount(); ++i) {
        const QV::ContentFileInfo& item = found.GetItem(i);
        archives.emplace_back(item.path.CStr()[0] ? item.path.CStr() : item.name.CStr());
    }
    // The game's default run reads its content from archives and mounts no loose working folder, so the
    // content system sees no page archive there: the file layer's own search finds them.
    if (archives.empty()) {
        qvFindData search{};
        if (qv_FindFirst(folder.c_str(), kPageArchives, &search, false) == 0) {
            while (const char* name = qv_FindNextFile(&search)) archives.push_back(folder + "\\" + name);
            qv_FindClose(folder.c_str(), &search);
        }
        std::sort(archives.begin(), archives.end());
    }
    const struct {
        QV::IContentTree* tree;
        const char* pattern;
    } layers[] = {{m_specular, kSpecularPages}, {m_normal, kNormalPages}, {m_diffuse, kDiffusePages}};
    for (const auto& layer : layers) {
        if (!layer.tree) continue;
        layer.tree->Clear();
        layer.tree->SetFrozen(true);
        for (const std::string& archive : archives) {
            if (const int result = layer.tree->AddArchiveEntries(archive.c_str(), layer.pattern, 0); result != 0)
                qv_Log("CVTEnvironmentSetup: page archive %s not mounted (%d)", archive.c_str(), result);
        }
        layer.tree->Rebuild();
    }
}

void CVTEnvironmentSetup::SetupOnce(const char* levelName, CConfig* config) {
    if (!config) config = ApplicationConfig();
    if (!config || !config->GetVirtualTexturing()) return;
    if (!IsSafeLevelName(levelName)) {
        qv_Log("CVTEnvironmentSetup: level name \"%s\" refused", levelName ? levelName : "");
        return;
    }
    if (m_environment) m_environment->Clear();
    const std::string level = levelName;
    const std::string folder = std::string(kArchiveFolder) + "\\" + level;
    const std::string archive = folder + "\\" + kEnvironmentArchive;
    qvFileHandle* probe = qv_FOpen(archive.c_str(), "rb");
    if (!probe) {
        m_active = false;
        return;
    }
    qv_FClose(probe);

    if (m_environment) {
        m_environment->SetFrozen(true);
        m_environment->AddLooseFolderSimple(folder.c_str(), false, 0, nullptr);
        const std::string target = std::string(kFolderName) + "\\" + kEnvironmentFolder;
        if (const int result =
                m_environment->AddArchive(archive.c_str(), target.c_str(), kEnvironmentFolder, 0, nullptr);
            result != 0)
            qv_Log("CVTEnvironmentSetup: %s not mounted (%d)", archive.c_str(), result);
        m_environment->SetFrozen(false);
    }
    MountPages(folder);
    if (m_environment) m_environment->SetRebuildable(false);

    qvServiceUseGuard<QV::GraphicSystem> system(QV::GraphicSystem::Instance());
    const QV::Renderer* renderer = system ? qv_GetRenderer() : nullptr;
    m_settings = MakeSettings(level, config->GetVram(), renderer ? renderer->GetScreenWidth() : 0,
                              renderer ? renderer->GetScreenHeight() : 0);
    QV::CVtManager* manager = qv_Vt_GetManager();
    if (!manager) return;
    // A level whose pages the providers cannot read still has a manager ready for it, with virtual
    // texturing off; the teardown shuts it down either way.
    if (const int result = manager->Initialise(m_settings); result != 0)
        qv_Log("CVTEnvironmentSetup: virtual texturing for %s is off (%d)", level.c_str(), result);
    m_active = true;
    m_managerStarted = true;
}
