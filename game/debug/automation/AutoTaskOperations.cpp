// The methods of the task script's "auto", in the order the binding dispatches them by.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <lua.hpp>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/CAutoCamera.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"
#include "game/levels/CGameTrack.h"
#include "game/core/IMessageHandler.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/debug/automation/CAutoTaskManager.h"
#include "game/players/CGamePlayer.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/crushtest/CrushTestFile.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

// Each string is the name scripts call, and the pair of nulls marks the end of the table, so a new
// method goes in before that last row.
const QV::LuaClassMethod<CAutoTaskManager> CAutoTaskManager::kLuaMethods[] = {
    {"set_hud", &CAutoTaskManager::set_hud},
    {"set_fog", &CAutoTaskManager::set_fog},
    {"disable_umbra", &CAutoTaskManager::disable_umbra},
    {"set_ai_active", &CAutoTaskManager::set_ai_active},
    {"set_camera", &CAutoTaskManager::set_camera},
    {"screenshot", &CAutoTaskManager::screenshot},
    {"create_accessory_thumbnails", &CAutoTaskManager::create_accessory_thumbnails},
    {"quit", &CAutoTaskManager::quit},
    {"restart", &CAutoTaskManager::restart},
    {"get_player_paint_jobs", &CAutoTaskManager::get_player_paint_jobs},
    {"set_player_paint_job", &CAutoTaskManager::set_player_paint_job},
    {"set_player_default_paint_job", &CAutoTaskManager::set_player_default_paint_job},
    {"get_car_structure_bounds", &CAutoTaskManager::get_car_structure_bounds},
    {"enable_content_system_indexing", &CAutoTaskManager::enable_content_system_indexing},
    {"log_common_textures", &CAutoTaskManager::log_common_textures},
    {"log_virtual_textures", &CAutoTaskManager::log_virtual_textures},
    {"save_virtual_texture_log", &CAutoTaskManager::save_virtual_texture_log},
    {"reload_race", &CAutoTaskManager::reload_race},
    {"activate_crush_test", &CAutoTaskManager::activate_crush_test},
    {"run_crush_script", &CAutoTaskManager::run_crush_script},
    {"start_crush_script", &CAutoTaskManager::start_crush_script},
    {"enable_vehicle_ik", &CAutoTaskManager::enable_vehicle_ik},
    {nullptr, nullptr},
};

namespace {

// The "human" race's player by 1-based number; null for 0, a number past the list, or no race.
CGamePlayer* PlayerByNumber(std::int32_t number) {
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    // The range is checked on the signed number before the cast: 0 would otherwise become -1 and
    // then a huge index. With three players, 1 to 3 give the indices 0 to 2, and 4 gives null.
    if (!players || number < 1 || number > static_cast<std::int32_t>(players->GetAllPlayers().size())) return nullptr;
    return players->GetAllPlayers()[static_cast<std::size_t>(number - 1)];
}

// Reads the script's player number from the first argument, so callers run it before they clear
// the stack. A number that cannot be read, a number without a player and a player without a
// vehicle all end in null.
CVehicle* VehicleOfArgument(IStack& stack) {
    std::int32_t number = 0;
    if (!stack.tryGet_qvS32(0, &number)) return nullptr;
    CGamePlayer* player = PlayerByNumber(number);
    return player ? player->GetVehicle() : nullptr;
}

// A method of one player argument (two for the paint job): any other count clears the stack.
bool TakeArguments(IStack& stack, int count) {
    // On false the stack is already cleared and the caller just returns 0 results. On true the
    // arguments are still there, and the caller clears them once it has read them.
    if (stack.size() == count) return true;
    stack.clear();
    return false;
}

// How far the structure bounds a script is given reach past the structure's box on every side.
constexpr float kStructureBoundsMargin = 0.5f;

// An array of the corner's x, y and z (at 1 to 3) on top of the script stack.
void PushCorner(lua_State* L, const qvV3& corner) {
    lua_createtable(L, 3, 0);
    const float values[3] = {corner.x, corner.y, corner.z};
    for (int i = 0; i < 3; ++i) {
        lua_pushnumber(L, values[i]);
        // The number lies on top and the table just below it, at -2. lua_rawseti pops the number,
        // so the table is on top again for the next round and at the end. Lua arrays count from 1,
        // hence i + 1.
        lua_rawseti(L, -2, i + 1);
    }
}

// The table argument as a data object.
QV::CDataObject TableArgument(IStack& stack) {
    QV::CDataObject table;
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    // Without a table as the first argument the result stays an empty object. The callers' lookups
    // then find nothing and fall back to their defaults, so a call without arguments raises no
    // error here.
    if (lua_gettop(L) >= 1 && lua_istable(L, 1)) {
        // FromLuaTop reads the value on top of the stack, so the table at index 1 is copied up
        // there first and the copy is popped afterwards.
        lua_pushvalue(L, 1);
        table.FromLuaTop(L);
        lua_pop(L, 1);
    }
    return table;
}

// A number of the table; a bool reads as 1 or 0.
bool NumberAt(const QV::CDataObject& table, const char* path, float* out) {
    // Writes out only when it returns true. Callers depend on this: they preset a default and
    // ignore the result, or reuse one variable for several keys. Text is not converted, so "60" in
    // quotes counts as no number.
    const QV::CDataObject* node = table.FindPath(path);
    if (!node) return false;
    switch (node->GetType()) {
        case QV::CDataObject::kBool: *out = node->GetBool() ? 1.0f : 0.0f; return true;
        case QV::CDataObject::kInt: *out = static_cast<float>(node->GetInt()); return true;
        case QV::CDataObject::kDouble: *out = static_cast<float>(node->GetDouble()); return true;
        default: return false;
    }
}

// Each component falls back on its own. With the fallback (5, 5, 5), a table {2, 3} gives (2, 3,
// 5), because the path's ".[3]" finds nothing and v.z keeps its preset.
qvV3 VectorAt(const QV::CDataObject& table, const char* path, const qvV3& fallback) {
    qvV3 v = fallback;
    const std::string base = path;
    NumberAt(table, (base + ".[1]").c_str(), &v.x);
    NumberAt(table, (base + ".[2]").c_str(), &v.y);
    NumberAt(table, (base + ".[3]").c_str(), &v.z);
    return v;
}

// A missing entry and an entry of another type both read as empty text, so callers cannot tell
// them apart.
std::string TextAt(const QV::CDataObject& table, const char* path) {
    const QV::CDataObject* node = table.FindPath(path);
    return node && node->GetType() == QV::CDataObject::kString ? node->GetString() : std::string();
}

std::string Lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, and a plain char above 127 may
    // be negative, hence the detour through unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The data names files with "\\"; the disk wants "/".
std::string DiskPath(const std::string& path) { return qv_Path_ToNative(path.c_str()); }

void MakeFoldersOf(const std::string& path, bool lastIsFile) {
    std::filesystem::path folder(DiskPath(path));
    // With lastIsFile set the last part is a file name and must not become a folder:
    // "shots\\day\\one" makes shots/day. A bare file name leaves nothing to make, which the next
    // check catches.
    if (lastIsFile) folder = folder.parent_path();
    if (folder.empty()) return;
    std::error_code error;
    // The overload with an error code does not throw for a folder that cannot be made. The error
    // is dropped here, so a failure shows only when the file itself is opened.
    std::filesystem::create_directories(folder, error);
}

}  // namespace

// Reads a signed axis text such as "+x-yz" into a direction. A sign holds for the next axis letter
// only, and a letter without one counts as plus, so this example gives (-1, 1, -1). Other
// characters are skipped and the result is not normalised. Text that does not start with a sign
// returns false and leaves out untouched, which lets set_camera go on to its named modes.
bool AutoTask_DirectionFromMode(const std::string& mode, float out[3]) {
    if (mode.empty() || (mode[0] != '+' && mode[0] != '-')) return false;
    out[0] = out[1] = out[2] = 0.0f;
    bool positive = true;
    for (char c : mode) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '+') {
            positive = true;
        } else if (c == '-') {
            positive = false;
        } else if (lower == 'x' || lower == 'y' || lower == 'z') {
            // The letters x, y and z are consecutive, so the difference is the index 0 to 2. The
            // sign is turned round: the text names the side looked from, the result where the view
            // points. "+y" gives (0, -1, 0), the direction set_camera also uses for "topdown".
            out[lower - 'x'] = positive ? -1.0f : 1.0f;
            positive = true;
        }
    }
    return true;
}

// The result ends in a backslash in each case, because create_accessory_thumbnails appends the
// picture's name directly: "shots" becomes "shots\\", and "shots\\" stays as it is.
std::string AutoTask_ThumbnailFolder(const std::string& target) {
    if (target.empty()) return ".\\screenshots\\accessories\\";
    return target.back() == '\\' ? target : target + "\\";
}

// Names an accessory after its folder: "Props\\Crate\\accessory.cnt" is lowered, loses the
// "\\accessory.cnt" ending and leaves "crate" after the last backslash. Lowering comes first so
// that the endings match in any case.
std::string AutoTask_AccessoryName(const std::string& path) {
    std::string name = Lowered(path);
    for (const char* end : {"\\accessory.cnt", "\\accessory"}) {
        const std::size_t length = std::char_traits<char>::length(end);
        // The length check keeps the subtraction from wrapping round on a path shorter than the
        // ending.
        if (name.size() >= length && name.compare(name.size() - length, length, end) == 0) {
            name.erase(name.size() - length);
            break;
        }
    }
    const std::size_t slash = name.find_last_of('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Describes the box seen by a parallel camera that looks along the y axis: the picture's width
// runs along x and its height along z, around the camera's x and z. The y range is centred on 0.
// For x 10, z 20, width 8, height 4, near 1 and far 101 the corners are (6, -49.5, 18) and (14,
// 49.5, 22).
std::string AutoTask_BoundsFile(float x, float z, float width, float height, float nearClip, float farClip) {
    // The stream's default number format (six significant digits) is the one the level tools read.
    std::ostringstream out;
    out << "bounds = { \n";
    out << "  min = { " << x - width / 2 << ", " << -(farClip / 2 - nearClip) << ", " << z - height / 2 << " },\n";
    out << "  max = { " << x + width / 2 << ", " << farClip / 2 - nearClip << ", " << z + height / 2 << " }\n";
    out << "}\n";
    return out.str();
}

// Turns "D:/game/Content/Textures/Wall.png" into the line "+:\\\\content\\\\textures\\\\wall.img"
// in quotes, followed by a caret. Everything before the textures folder is cut off, and a path
// outside that folder gives no line.
std::string AutoTask_CommonTextureLines(const std::vector<std::string>& paths) {
    static const std::string kTextures = "\\content\\textures";
    std::string text;
    for (const std::string& path : paths) {
        // A loose file's disk path comes with "/"; the line names the image without its own extension.
        std::string lowered = Lowered(path);
        for (char& c : lowered)
            if (c == '/') c = '\\';
        const std::size_t at = lowered.find(kTextures);
        if (at == std::string::npos) continue;
        const std::size_t dot = lowered.find_last_of('.');
        // The dot counts only after the last backslash. In "\\content\\textures\\v1.2\\wall" it
        // belongs to a folder, and cutting there would lose the image's name.
        if (dot != std::string::npos && dot > lowered.find_last_of('\\')) lowered.erase(dot);
        // Each line continues a batch command's argument list, where a backslash must be doubled.
        std::string part;
        for (std::size_t i = at; i < lowered.size(); ++i) part += lowered[i] == '\\' ? "\\\\" : std::string(1, lowered[i]);
        text += " \"+:" + part + ".img\" ^\n";
    }
    return text;
}

// The set hands over its paths sorted and without duplicates, so the same textures give the same
// text whatever order they were logged in. The folder check is case-sensitive, and an empty set
// still gives a complete document.
std::string AutoTask_VirtualTextureLog(const std::set<std::string>& paths) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Knapsack>\n\t<Groups>\n\t\t<Group Name=\"\" />\n\t</Groups>\n";
    for (const std::string& path : paths)
        if (path.find("\\NON_VT\\") == std::string::npos) text += "\t<Image FilePath=\"" + path + "\" />\n";
    text += "</Knapsack>\n";
    return text;
}

int CAutoTaskManager::set_hud(IStack& stack) {
    bool on = false;
    stack.tryGet_qvBool(0, &on);
    // In a minimal level the call changes nothing. Otherwise the race's HUD is switched if there
    // is one, and the drawing of the game's UI is switched with or without a race.
    if (!GameSetup_ReadBool(SettingKeys::minimal_level())) {
        if (CGameRace* race = CGameRace::GetCurrent(); race && race->GetHud()) race->GetHud()->SetHudActive(on);
        GameUI_SetDrawingEnabled(on);
    }
    stack.clear();
    return 0;
}

int CAutoTaskManager::set_fog(IStack& stack) {
    bool on = false;
    if (stack.size() >= 1) stack.tryGet_qvBool(0, &on);
    // Cleared before the early return below, so the arguments are gone even when there is no view
    // to change.
    stack.clear();
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    QV::Viewport* view = graphics ? graphics->GetView(0) : nullptr;
    if (!view) return 0;
    const std::uint32_t flags = view->GetFlags();
    // Only the fog bit of the first view changes; the other flags are written back as they were
    // read.
    view->SetFlags(on ? flags | QV::Graphics::kQvViewportFlagFog : flags & ~QV::Graphics::kQvViewportFlagFog);
    return 0;
}

int CAutoTaskManager::disable_umbra(IStack& stack) {
    // Frustum culling only: the occlusion set-up is left out of the measured runs.
    if (QV::World* world = qv_World_GetDefault()) world->SetCaptureSetup({QV::CaptureSetup::kFrustum, ""});
    stack.clear();
    return 0;
}

int CAutoTaskManager::set_ai_active(IStack& stack) {
    bool active = false;
    stack.tryGet_qvBool(0, &active);
    stack.clear();
    CGameRace* race = CGameRace::GetCurrent();
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!players) return 0;
    // The script's value is the opposite of the condition: active takes FROZEN away, inactive adds
    // it.
    if (active) {
        players->RemoveConditionByName("FROZEN");
    } else {
        players->AddConditionByName("FROZEN");
    }
    return 0;
}

// Builds the framing camera on the first call and reuses it afterwards, so settings from earlier
// calls last. The manager owns it and the grip gets a plain pointer, so the camera must outlive
// its use there. The result is never null, even when the race has no grip to show it.
CAutoCamera* CAutoTaskManager::HandAutoCameraToFirstPlayer(CGameRace& race) {
    if (!m_autoCamera) m_autoCamera = std::make_unique<CAutoCamera>();
    // The first player's camera grip shows the framing camera from now on.
    if (CGameCameraGrip* grip = race.GetCameraGrip(0)) grip->UseOutsideMount(m_autoCamera.get());
    return m_autoCamera.get();
}

// Each key of the table is optional, and a key that is left out keeps the camera's earlier
// setting, so a script may set the camera up over several calls. The table is copied out before
// the stack is cleared, and the framing camera is mounted before m_autoCamera is used below.
int CAutoTaskManager::set_camera(IStack& stack) {
    const QV::CDataObject table = TableArgument(stack);
    stack.clear();
    CGameRace* race = CGameRace::GetCurrent();
    if (!race) return 0;
    HandAutoCameraToFirstPlayer(*race);
    const std::string targetType = TextAt(table, "target_type");
    if (targetType == "player") {
        // A missing index stays 0, which PlayerByNumber answers with null, so the camera keeps its
        // subject.
        float index = 0.0f;
        NumberAt(table, "index", &index);
        CGamePlayer* player = PlayerByNumber(static_cast<std::int32_t>(index));
        CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
        if (vehicle) m_autoCamera->SetSubject(vehicle->GetLump());
    } else if (targetType == "level") {
        // A race without a loaded level has nothing to frame; the subject stays as it was.
        CGameTrack* track = race->GetTrack();
        if (track && track->GetLevelLump()) m_autoCamera->SetSubject(track->GetLevelLump());
    }
    const std::string mode = TextAt(table, "target_mode");
    float direction[3];
    // "topdown" is accepted in any case, while "offsets" must match exactly. Any other text that
    // does not start with a sign leaves the framing as it was.
    if (Lowered(mode) == "topdown") {
        m_autoCamera->SetFrameDirection({0.0f, -1.0f, 0.0f});
    } else if (AutoTask_DirectionFromMode(mode, direction)) {
        m_autoCamera->SetFrameDirection({direction[0], direction[1], direction[2]});
    } else if (mode == "offsets") {
        // Unlike a left-out key elsewhere in the table, a missing vector here is set to zero
        // rather than kept.
        m_autoCamera->SetFollow(VectorAt(table, "target_offset", {}), VectorAt(table, "camera_offset", {}),
                                VectorAt(table, "camera_up", {}));
    }
    float value = 0.0f;
    if (NumberAt(table, "fov", &value)) m_autoCamera->SetFieldOfView(value);
    // Only a real bool is taken here; NumberAt would also accept 0 or 1 as a number.
    if (const QV::CDataObject* vertical = table.FindPath("vertical_fov"); vertical && vertical->GetType() == QV::CDataObject::kBool)
        m_autoCamera->SetVerticalFieldOfView(vertical->GetBool());
    if (NumberAt(table, "near_clip", &value)) m_autoCamera->SetNear(value);
    if (NumberAt(table, "far_clip", &value)) m_autoCamera->SetFar(value);
    // Once the bounds table is present both corners are set, and a component missing from either
    // counts as 0.
    if (const QV::CDataObject* bounds = table.FindPath("bounds"); bounds && bounds->IsTable())
        m_autoCamera->SetBounds(VectorAt(table, "bounds.min", {}), VectorAt(table, "bounds.max", {}));
    return 0;
}

int CAutoTaskManager::screenshot(IStack& stack) {
    const QV::CDataObject table = TableArgument(stack);
    stack.clear();
    int sizes = 0;
    std::int32_t width = 0, height = 0;
    std::string name;
    bool saveBounds = false;
    // Walks the named entries instead of looking up paths, so that "Width" and "width" both match;
    // set_camera's keys are looked up as written.
    for (const auto& entry : table.GetNamedChildren()) {
        const std::string key = Lowered(entry->GetName());
        if (key == "width") width = entry->GetInt();
        if (key == "height") height = entry->GetInt();
        if (key == "width" || key == "height") ++sizes;
        if (key == "name" && entry->GetType() == QV::CDataObject::kString) name = entry->GetString();
        if (key == "save_bounds" && entry->GetType() == QV::CDataObject::kBool) saveBounds = entry->GetBool();
    }
    // The folder has to exist before the picture is written, and the bounds file goes beside it. A
    // bare name makes no folder.
    MakeFoldersOf(name, true);
    // With both sizes, a screenshot of that size into name + ".tga"; with fewer, the next frame as the
    // screen shows it, saved under the name by the game's frame.
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (graphics) {
        if (sizes == 2) graphics->RequestScreenshot(name, width, height, nullptr);
        else graphics->RequestFrameScreenshot(name);
    }
    // A parallel camera's framed box beside the picture, for the tools that place the picture in the level.
    QV::Viewport* view = graphics ? graphics->GetView(0) : nullptr;
    QV::Camera* camera = view ? view->GetCamera() : nullptr;
    QV::Lump* eye = m_autoCamera ? m_autoCamera->GetCameraLump() : nullptr;
    // The box is only meaningful for a parallel projection, whose picture has a fixed width and
    // height in the world. It also needs a framing camera from an earlier call, since row 3 of
    // that camera's matrix supplies the position.
    if (saveBounds && camera && eye && !camera->IsPerspective()) {
        std::ofstream out(DiskPath(name + "_bounds.lua"), std::ios::binary | std::ios::trunc);
        if (out)
            out << AutoTask_BoundsFile(eye->localMatrix.m[3][0], eye->localMatrix.m[3][2], camera->GetOrthoWidth(),
                                       camera->GetOrthoHeight(), camera->GetNear(), camera->GetFar());
    }
    return 0;
}

int CAutoTaskManager::create_accessory_thumbnails(IStack& stack) {
    const QV::CDataObject table = TableArgument(stack);
    stack.clear();
    float width = 0.0f, height = 0.0f;
    NumberAt(table, "width", &width);
    NumberAt(table, "height", &height);
    const std::string level = TextAt(table, "level");
    // The macro is set ahead of the search, so that a search path using it refers to the requested
    // level.
    if (!level.empty()) qv_Content_SetMacro("$LEVEL$", level.c_str());
    QV::CSearchResults results;
    QV::QueryContext query;
    qv_Content_Search(TextAt(table, "search_path").c_str(), "accessory.cnt", true, results, &query);
    // With nothing found the call ends before a folder is made or the player's camera is taken
    // over.
    if (results.GetCount() == 0) return 0;
    const std::string folder = AutoTask_ThumbnailFolder(TextAt(table, "target_path"));
    MakeFoldersOf(folder, false);

    CGameRace* race = CGameRace::GetCurrent();
    IGameApplication* application = IGameApplication::GetInstance();
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    QV::Lump* root = graphics ? graphics->GetSceneRootLump() : nullptr;
    if (!race || !root) return 0;
    CAutoCamera* camera = HandAutoCameraToFirstPlayer(*race);
    const QV::CDataObject* settings = table.FindPath("camera");
    // The camera is parallel only when is_parallel is a bool and true; a number does not count.
    // All other cases use the follow set-up with its target, offset and up vector.
    const bool parallel = settings && settings->IsTable() && settings->FindPath("is_parallel") &&
                          settings->FindPath("is_parallel")->GetType() == QV::CDataObject::kBool &&
                          settings->FindPath("is_parallel")->GetBool();
    if (parallel) {
        camera->SetFrameDirection(VectorAt(table, "camera.direction", {-1.0f, -1.0f, -1.0f}));
    } else {
        const bool given = settings && settings->IsTable();
        const qvV3 target = given ? VectorAt(table, "camera.target", {}) : qvV3{};
        const qvV3 offset = given ? VectorAt(table, "camera.offset", {5.0f, 5.0f, 5.0f}) : qvV3{5.0f, 5.0f, 5.0f};
        const qvV3 up = given ? VectorAt(table, "camera.up", {-1.0f, 1.0f, -1.0f}) : qvV3{-1.0f, 1.0f, -1.0f};
        camera->SetFollow(target, offset, up);
    }

    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        const std::string path = results.GetItem(i).name.CStr();
        // The object file is looked up by its name without the extension.
        const std::size_t dot = path.find_last_of('.');
        const std::size_t slash = path.find_last_of('\\');
        // Only a dot after the last backslash starts an extension: "props\\crate\\accessory.cnt"
        // loads as "props\\crate\\accessory", while a dot in a folder name is left alone.
        const std::string lumpPath = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
        QV::LumpContext context;
        QV::Lump* accessory = QV::Lump::LoadFromFile(lumpPath.c_str(), context);
        if (!accessory) continue;
        // The accessory must hang in the scene to appear in the picture. Until it is deleted
        // below, this loop is responsible for it.
        root->AttachChild(accessory);
        camera->SetSubject(accessory);
        qvBox bounds{};
        QV::Lump::GetHierarchyBounds(accessory, &bounds, nullptr);
        camera->SetBounds(bounds.min, bounds.max);
        // The whole loop runs inside one script call, without a game frame between two
        // accessories, so the camera is updated by hand before the picture is taken at once.
        camera->Update();
        graphics->TakeScreenshotNow(folder + AutoTask_AccessoryName(path), static_cast<std::int32_t>(width),
                                    static_cast<std::int32_t>(height));
        // The order matters: the camera lets go of the accessory and the scene releases it before
        // it is deleted, so neither keeps a pointer to a destroyed lump. The framing camera stays
        // mounted after the loop, without a subject.
        camera->SetSubject(nullptr);
        accessory->Detach();
        delete accessory;
    }
    return 0;
}

int CAutoTaskManager::quit(IStack& stack) {
    stack.clear();
    // Quitting goes through the current race; without one the call does nothing.
    if (CGameRace* race = CGameRace::GetCurrent()) race->RequestQuit();
    return 0;
}

int CAutoTaskManager::restart(IStack& stack) {
    stack.clear();
    CGameRace* race = CGameRace::GetCurrent();
    // A change already pending (a second restart in the frame) is kept: one phase change only.
    if (race && race->GetPendingPhaseChange() == kRaceNoPendingChange) race->RequestRestart();
    return 0;
}

int CAutoTaskManager::get_player_paint_jobs(IStack& stack) {
    if (!TakeArguments(stack, 1)) return 0;
    CVehicle* vehicle = VehicleOfArgument(stack);
    // The vehicle is looked up first because clearing removes the player number, and the stack
    // must be empty before the names are pushed as results.
    stack.clear();
    if (!vehicle) return 0;
    // One string per paint job, "default" first.
    std::vector<std::string> names;
    vehicle->GetPaintJobNames(&names);
    for (const std::string& name : names) stack.push_qvText(name.c_str());
    // The names go back as separate return values, not as a table: "default" and two more make
    // three results. A wrong argument count or a missing vehicle gives none.
    return static_cast<int>(names.size());
}

int CAutoTaskManager::set_player_paint_job(IStack& stack) {
    if (!TakeArguments(stack, 2)) return 0;
    CVehicle* vehicle = VehicleOfArgument(stack);
    std::string name;
    stack.get_textAsString(name);
    // Both arguments are read before this clear, and the name is copied into a string of its own,
    // so it is still valid when the skin is applied.
    stack.clear();
    if (vehicle) vehicle->ApplySkin(name);
    return 0;
}

int CAutoTaskManager::set_player_default_paint_job(IStack& stack) {
    if (!TakeArguments(stack, 1)) return 0;
    CVehicle* vehicle = VehicleOfArgument(stack);
    stack.clear();
    if (vehicle) vehicle->ApplySkin("default");
    return 0;
}

int CAutoTaskManager::get_car_structure_bounds(IStack& stack) {
    if (!TakeArguments(stack, 1)) return 0;
    CVehicle* vehicle = VehicleOfArgument(stack);
    stack.clear();
    if (!vehicle) return 0;
    // The box the structure's mass and shape are set up from, with room around it for the framing.
    const qvBox& box = vehicle->structure.setupBox;
    // The result is built directly on the Lua stack, since it is a nested table. For a box from
    // (-1, 0, -2) to (1, 1.5, 2) the script gets min {-1.5, -0.5, -2.5} and max {1.5, 2, 2.5}, the
    // same layout set_camera reads under "bounds".
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_createtable(L, 0, 2);
    PushCorner(L, {box.min.x - kStructureBoundsMargin, box.min.y - kStructureBoundsMargin, box.min.z - kStructureBoundsMargin});
    // lua_setfield pops the corner's array and leaves the outer table on top, ready for the second
    // corner and then as the single result.
    lua_setfield(L, -2, "min");
    PushCorner(L, {box.max.x + kStructureBoundsMargin, box.max.y + kStructureBoundsMargin, box.max.z + kStructureBoundsMargin});
    lua_setfield(L, -2, "max");
    return 1;
}

int CAutoTaskManager::enable_content_system_indexing(IStack& stack) {
    bool on = false;
    if (stack.size() >= 1) stack.tryGet_qvBool(0, &on);
    stack.clear();
    // The old state is read before the change and returned, so a script can put it back later. A
    // call without an argument switches indexing off.
    const bool previous = qv_Content_IsIndexed();
    qv_Content_SetIndexed(on);
    stack.push_qvBool(previous);
    return 1;
}

int CAutoTaskManager::log_common_textures(IStack& stack) {
    std::string path;
    stack.get_textAsString(path);
    stack.clear();
    // The files the content system has opened are the ones loaded.
    QV::CSearchResults results;
    qv_Content_ListOpenedFiles(results);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < results.GetCount(); ++i) paths.emplace_back(results.GetItem(i).name.CStr());
    // Binary mode keeps the "\n" line ends as they are, and an existing file is replaced. No
    // folder is made here, so the path's folder must already exist.
    std::ofstream out(DiskPath(path), std::ios::binary | std::ios::trunc);
    if (out) out << AutoTask_CommonTextureLines(paths);
    return 0;
}

int CAutoTaskManager::log_virtual_textures(IStack& stack) {
    stack.clear();
    return 0;
}

int CAutoTaskManager::save_virtual_texture_log(IStack& stack) {
    std::string path;
    stack.get_textAsString(path);
    stack.clear();
    // Opening a file for writing does not create its folders, so they are made first.
    MakeFoldersOf(path, true);
    std::ofstream out(DiskPath(path), std::ios::binary | std::ios::trunc);
    if (out) out << AutoTask_VirtualTextureLog(m_virtualTexturePaths);
    return 0;
}

int CAutoTaskManager::reload_race(IStack& stack) {
    stack.clear();
    IGameApplication* application = IGameApplication::GetInstance();
    if (!application) return 0;
    // The boot settings are applied before the message is posted, so that the race it starts is
    // set up from them. Without a setup object the message is still posted.
    if (GameSetupData* setup = application->GetGameSetup()) ApplyBootToGame(*setup);
    application->PostMessage(kGameMessageStartRace);
    return 0;
}

int CAutoTaskManager::activate_crush_test(IStack& stack) {
    stack.clear();
    CGameRace* race = CGameRace::GetCurrent();
    // Switching the test on sets its objects out; a loaded script's objects move only on start_crush_script.
    if (CrushTestController* crush = race ? race->GetCrushTest() : nullptr) CrushTest_Activate(crush);
    return 0;
}

int CAutoTaskManager::run_crush_script(IStack& stack) {
    // The script's number is required: a missing or mistyped one is the typed read's error.
    qvS32 number = 0;
    stack.get_qvS32(number);
    stack.clear();
    CGameRace* race = CGameRace::GetCurrent();
    // Script n's balls are set out, held until start_crush_script lets them go.
    if (CrushTestController* crush = race ? race->GetCrushTest() : nullptr) CrushTest_LoadScript(crush, number);
    return 0;
}

int CAutoTaskManager::start_crush_script(IStack& stack) {
    stack.clear();
    CGameRace* race = CGameRace::GetCurrent();
    if (CrushTestController* crush = race ? race->GetCrushTest() : nullptr) CrushTest_StartScript(crush);
    return 0;
}

int CAutoTaskManager::enable_vehicle_ik(IStack& stack) {
    // Starts as true, so a call without an argument switches the flag on, whereas the same call to
    // set_fog switches fog off.
    bool on = true;
    // A first value the typed read cannot take as a bool is its error, and the flag stays; further values go.
    if (stack.size() >= 1) stack.get_qvBool(on);
    stack.clear();
    m_vehicleIk = on;
    return 0;
}
