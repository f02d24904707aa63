// The camera set-up manager: loading the two camera scripts, the settings lookup, the post-process
// values of a mount and the preset for an aspect ratio.
#include "game/cameras/setup/CCameraSetupManager.h"

#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/setup/CLuaCameraSetup.h"
#include "game/core/network/ScriptTable.h"

namespace {

// Loads camera tuning from two script modules and hands it to the cameras. Load publishes a global
// function on each scripting state and then runs the module, which calls back into LuaCameraSetup
// or LuaCameraSettings with its table; the results live in m_setup and m_settings. Mounts then
// look up a node with FindSettings and pass it to Apply, which remembers the replaced post-process
// values in m_saved until Restore puts them back. GetPresetForAspect reads the presets
// independently of that path.
constexpr const char* kQvSetupModule = "scripts.camera_setup";
constexpr const char* kQvSettingsModule = "scripts.camera_settings";
constexpr const char* kQvPerTypeSettings = "per_camera_type_settings";

// Runs the module through the state's own "require" (the content system's on a game context), in
// protected mode; a failure is logged and leaves the manager as it was.
void RequireModule(lua_State* L, const char* module) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "require");
    lua_pushstring(L, module);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        const char* error = lua_tostring(L, -1);
        qv_Log("camera set-up: module '%s' failed: %s", module, error ? error : "?");
    }
    // Drops the error message a failed call leaves, so the stack has the same height on both
    // outcomes.
    lua_settop(L, top);
}

// The number a settings child stands for (a vector component).
float NodeNumber(const QV::CDataObject& node) {
    // Text and tables count as 0, so one bad component does not reject the whole vector.
    switch (node.GetType()) {
    case QV::CDataObject::kInt:
        return static_cast<float>(node.GetInt());
    case QV::CDataObject::kDouble:
        return static_cast<float>(node.GetDouble());
    case QV::CDataObject::kBool:
        return node.GetBool() ? 1.0f : 0.0f;
    default:
        return 0.0f;
    }
}

// A table's children in its key order: named ones by name, then the listed ones.
std::vector<const QV::CDataObject*> ChildrenOf(const QV::CDataObject& node) {
    // Empty list slots are skipped, so they do not count towards the vector sizes in
    // qv_CameraSetup_ToValue.
    std::vector<const QV::CDataObject*> children;
    for (const auto& child : node.GetNamedChildren()) children.push_back(child.get());
    for (const auto& child : node.GetListedChildren()) {
        if (child) children.push_back(child.get());
    }
    return children;
}

}  // namespace

void qv_CameraSetup_NotifyChanged() {
    if (CCameraSetupManager* manager = qv_CameraSetup_GetManager()) manager->NotifyListeners();
}

void qv_CameraSetup_ToValue(const QV::CDataObject& node, qvAccessorValue* out) {
    QV_ASSERT_MSG(out, "a set-up value is written to a place");
    // Emptied first, so that each return without a value leaves the "empty" tag, which Apply takes
    // as "do not set".
    out->SetEmpty();
    switch (node.GetType()) {
    case QV::CDataObject::kBool:
        out->SetBool(node.GetBool());
        return;
    case QV::CDataObject::kInt:
        out->SetInt(node.GetInt());
        return;
    case QV::CDataObject::kDouble:
        out->SetFloat(static_cast<float>(node.GetDouble()));
        return;
    case QV::CDataObject::kString:
        out->SetString(node.GetString());
        return;
    case QV::CDataObject::kTable:
        break;
    }
    const std::vector<const QV::CDataObject*> children = ChildrenOf(node);
    // The upper bound also protects v: five children fill v[0] to v[3], and a sixth would write
    // past its end.
    if (children.size() < 3 || children.size() > 5) return;
    // The first child is not part of the vector.
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Children with the numbers 9, 1, 2, 3 give the 3-component vector (1, 2, 3); the 9 is
    // skipped.
    for (std::size_t i = 1; i < children.size(); ++i) v[i - 1] = NodeNumber(*children[i]);
    if (children.size() == 3) {
        out->SetVector2(qvV2{v[0], v[1]});
    } else if (children.size() == 4) {
        out->SetVector3(qvV3{v[0], v[1], v[2]});
    } else {
        out->SetVector4(v);
    }
}

CCameraSetupManager::CCameraSetupManager() { qv_CameraSetup_MarkLive(this); }

CCameraSetupManager::~CCameraSetupManager() {
    // Marked dead before anything is released, so script closures still holding this address can
    // be refused. The installed manager is cleared only if it is this one, since a later Load may
    // have installed another.
    qv_CameraSetup_MarkDead(this);
    if (qv_CameraSetup_GetManager() == this) qv_CameraSetup_SetManager(nullptr);
    m_saved.clear();  // released without restoring
    m_setup.reset();
    m_settings.reset();
}

void CCameraSetupManager::RegisterLuaMembers() {
    RegisterMethod("set_camera_setup", &CCameraSetupManager::set_camera_setup);
}

// Each global function must exist before its module runs, because the module calls it while
// loading. On the menus' state "camera_setup" and "camera_type" are published after the settings
// module has run, so that module cannot use them at load time.
void CCameraSetupManager::Load(QV::ILuaStateProvider* game, QV::ILuaStateProvider* ui) {
    qv_CameraSetup_SetManager(this);
    using Thunktor = CCameraSetupThunktor<CCameraSetupManager>;
    if (game) {
        QV::CStack stack(*game);
        lua_State* L = stack.getState();
        // The preset and plane classes come before the module, whose table may be built from them.
        CLuaCameraSetup::RegisterClasses(L);
        qv_LuaPushThunktorClosure(L, new Thunktor(this, &CCameraSetupManager::LuaCameraSetup));
        lua_setglobal(L, "camera_setup");
        RequireModule(L, kQvSetupModule);
    }
    if (ui) {
        QV::CStack stack(*ui);
        lua_State* L = stack.getState();
        qv_LuaPushThunktorClosure(L, new Thunktor(this, &CCameraSetupManager::LuaCameraSettings));
        lua_setglobal(L, "camera_settings");
        RequireModule(L, kQvSettingsModule);
        LuaRegister(L);
        Push(stack, this);
        lua_setglobal(L, "camera_setup");
        lua_newtable(L);
        const std::pair<const char*, int> types[] = {{"main_chase", 0}, {"bumper", 2}, {"in_car", 3}};
        for (const auto& [name, number] : types) {
            lua_pushinteger(L, number);
            lua_setfield(L, -2, name);
        }
        lua_setglobal(L, "camera_type");
    }
}

// camera_setup(module_table): a new set-up replaces the old one (whose script values stop working).
int CCameraSetupManager::LuaCameraSetup(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    QV::CLuaTable table(stack);
    stack.get_CLuaTable(table);  // raises "expected table"
    // The stack is emptied and the table pushed back alone, because BindModuleTable moves values
    // to position 1 of this frame.
    stack.popFront(stack.size());
    auto setup = std::make_unique<CLuaCameraSetup>();
    stack.push_CLuaTable(table);
    setup->BindModuleTable(L, lua_gettop(L));
    lua_pop(L, 1);
    // Swapped in only once bound; an argument that is not a table raises earlier and leaves the
    // old set-up in place.
    m_setup = std::move(setup);
    return 0;
}

// camera_settings(table): later assignments to the table are captured.
int CCameraSetupManager::LuaCameraSettings(QV::CLuaStack& stack) {
    std::unique_ptr<CLuaSimpleScript> settings(ScriptTable_CreateFromStack(stack));
    stack.popFront(stack.size());
    // Replaces the whole settings tree, so nodes obtained from FindSettings before this call must
    // not be used after it.
    m_settings = std::move(settings);
    return 0;
}

// Hands out a pointer into the tree held by m_settings, not a copy. A null or empty name is
// answered with false, and out may be null when only the existence matters.
bool CCameraSetupManager::FindSettings(const char* name, QV::CDataObject** out) {
    if (!m_settings) return false;
    bool found = false;
    QV::CDataObject* types = m_settings->FindField(kQvPerTypeSettings, &found);  // logs when strict
    if (!found || !name || !*name) return false;
    QV::CDataObject* node = types->FindPath(name, false);
    if (!node) return false;
    if (out) *out = node;
    return true;
}

void CCameraSetupManager::Apply(QV::CDataObject* node, bool underwater) {
    // Restoring first keeps m_saved at the true originals. If a value is 1, one mount sets 2 and
    // the next sets 3, saving without this step would record 2 as the original. It also runs for a
    // null node, so Apply(nullptr, false) only undoes the last mount's values.
    Restore();
    if (!node) return;
    const QV::CDataObject* values = node->FindPath(underwater ? "yebis_underwater" : "yebis");
    if (!values || !values->IsTable()) return;
    ICameraViews* views = qv_Cameras_GetServices().views;
    const bool post = views && views->HasPostProcess();
    const std::vector<const QV::CDataObject*> children = ChildrenOf(*values);
    m_saved.reserve(children.size());
    for (const QV::CDataObject* child : children) {
        const std::string& name = child->GetName();
        if (name.size() > kMaxValueName) {
            // A shortened name would save and later restore a different setting.
            qv_Log("camera set-up: post-process value name '%s' is too long; skipped", name.c_str());
            continue;
        }
        // Without a post-process view the entry is still recorded, with an empty value that
        // Restore skips.
        SavedValue saved{name, qvAccessorValue()};
        qvAccessorValue value;
        qv_CameraSetup_ToValue(*child, &value);
        if (post) {
            // The current value must be read before the new one is written, or the original would
            // be lost.
            views->GetPostProcessValue(name.c_str(), &saved.value);
            if (value.tag() != qvAccessorValue::kEmpty) views->SetPostProcessValue(name.c_str(), value);
        }
        m_saved.push_back(std::move(saved));
    }
}

// The list is cleared even when there is no post-process view to write to, so a later call does
// not bring those values back.
void CCameraSetupManager::Restore() {
    ICameraViews* views = qv_Cameras_GetServices().views;
    if (views && views->HasPostProcess()) {
        for (const SavedValue& saved : m_saved) {
            if (saved.value.tag() != qvAccessorValue::kEmpty) views->SetPostProcessValue(saved.name.c_str(), saved.value);
        }
    }
    m_saved.clear();
}

void CCameraSetupManager::ApplyByName(const char* name) {
    QV::CDataObject* node = nullptr;
    // An unknown name leaves the current values applied, unlike Apply with a null node, which
    // restores them.
    if (FindSettings(name, &node)) Apply(node, false);
}

bool CCameraSetupManager::GetPresetForAspect(float aspect, CLuaCameraSetupPreset* out) const {
    if (!out) return false;
    // Cleared before the search because the assignments below combine covering presets in list
    // order; plane definitions left from an earlier query would otherwise count as already found.
    out->Clear();
    if (!m_setup) return false;
    bool matched = false;
    for (const CLuaCameraSetupPreset& preset : m_setup->presets) {
        // No early exit: with ranges 1.0 to 1.8 and 1.5 to 2.4, an aspect of 1.6 matches both, and
        // the second supplies the numbers.
        if (preset.min_aspect_ratio <= aspect && aspect <= preset.max_aspect_ratio) {
            *out = preset;
            matched = true;
        }
    }
    if (!matched) *out = m_setup->default_preset;
    return true;
}
