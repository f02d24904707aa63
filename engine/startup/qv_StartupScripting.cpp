/*
 * Fits the content system's look-up, search and real-path calls to the hook table the script
 * loader uses. Installing sets the file hooks before the active-data hooks, and removal clears
 * them in the opposite order.
 */
#include "engine/startup/qv_StartupScripting.h"

#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/services/qv_ServiceActiveData.h"

namespace {

bool qvStartupFindScript(const char* root, const char* const* extensions, const std::string& name, std::string& out) {
    return qv_Content_FindFileConfined(root, extensions, name, out, false, nullptr);
}

void qvStartupListScripts(const char* folder, std::vector<qvLuaFolderEntry>& out) {
    QV::CSearchResults results;
    qv_Content_Search(folder, "*", false, results, nullptr);
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const QV::ContentFileInfo& item = results.GetItem(i);
        // Entries without a source and entries that are not files, such as folders, are left out.
        if (!item.source || !item.source->IsFile()) continue;
        const std::string path = item.name.CStr();
        const std::size_t slash = path.find_last_of("\\/");
        // Either slash ends the folder part, so "ai\patrol.lua" is listed as "patrol.lua"; a path
        // without a slash is kept whole. The prefix goes along unchanged.
        out.push_back({slash == std::string::npos ? path : path.substr(slash + 1), item.prefix.CStr()});
    }
}

bool qvStartupScriptRealPath(const std::string& name, std::string& out) {
    static const char* const kExtensions[] = {"lua", ""};
    return qv_Content_GetRealPath("", kExtensions, name, out);
}

// Installed by address, so it has static storage and outlives the installation.
const qvLuaScriptFileHooks kQvStartupScriptHooks = {qvStartupFindScript, qvStartupListScripts, qvStartupScriptRealPath};

}  // namespace

void qv_Startup_InstallScriptHooks() {
    qv_LuaScript_SetFileHooks(&kQvStartupScriptHooks);
    qv_Lua_InstallActiveDataHooks();
}

void qv_Startup_RemoveScriptHooks() {
    qv_ActiveData_SetScriptHooks(nullptr);
    qv_LuaScript_SetFileHooks(nullptr);
}
