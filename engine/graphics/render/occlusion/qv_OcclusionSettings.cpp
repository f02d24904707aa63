// The occlusion settings record, its accessors and its script face.
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/content/front/qv_Content.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/services/qv_ServiceActiveData.h"

namespace QV {

// One number of the record: its 32 bits stored and loaded whole.
template <class T>
class SettingValue {
public:
    // There is no default constructor, so a setting can't be declared without a starting value.
    // Inside the record, the arrays therefore have to spell out each element.
    explicit SettingValue(T value) : m_value(value) {}
    T Get() const { return m_value.load(std::memory_order_relaxed); }
    // Relaxed order makes the number itself whole but orders nothing around it: a worker that sees
    // this value may still see older values of settings stored just before it.
    void Set(T value) { m_value.store(value, std::memory_order_relaxed); }

private:
    // Keeps a wider type, such as double or a 64-bit integer, from being used here unnoticed; the
    // promise that readers never see a torn value was made for 32-bit numbers.
    static_assert(sizeof(T) == 4);
    std::atomic<T> m_value;
};

// The defaults below apply from the moment the record is made. They differ in places from what the
// accessors answer without a record, for example the culling method (mask here, plane there).
struct OcclusionSettingsRecord {
    // Guards tomeSet alone. A string can't be swapped atomically, so it is the one member that
    // needs a lock.
    mutable std::mutex tomeSetLock;
    std::string tomeSet = kQvNoTomeSet;
    SettingValue<std::int32_t> shadowCullingMethod{kQvShadowCullingMask};
    SettingValue<float> cameraTranslationUncertainty{0.5f};
    SettingValue<float> accurateOcclusionThreshold{200.0f};
    SettingValue<std::int32_t> staticCullingPercentage{100};
    // The largest float is in effect no distance limit; ResetStaticCulling returns to this same
    // pair of 100 and FLT_MAX.
    SettingValue<float> staticCullingDistance{FLT_MAX};
    SettingValue<std::int32_t> shadowCullingPercentage{100};
    // Agrees with the percentage above it: 100 x 200 x 0.01 = 200, as SetShadowCullingPercentage
    // would compute.
    SettingValue<float> shadowCullingDistance{200.0f};
    SettingValue<std::int32_t> lightCullingPercentage{100};
    // Agrees with SetLightCullingPercentage at 100: 10 raised to (100 x 0.01 x 2 + 1) is 1000.
    SettingValue<float> lightCullingDistance{1000.0f};
    SettingValue<float> cubeMapCullingDistance{150.0f};
    // The list must have as many entries as kQvOcclusionSizeClasses. Raising that constant stops
    // the build here and at the next array until entries are added, because an element without a
    // value can't be constructed.
    SettingValue<std::int32_t> contributionPercentages[kQvOcclusionSizeClasses]{
        SettingValue<std::int32_t>{100}, SettingValue<std::int32_t>{100}, SettingValue<std::int32_t>{100},
        SettingValue<std::int32_t>{100}, SettingValue<std::int32_t>{100}, SettingValue<std::int32_t>{100},
        SettingValue<std::int32_t>{100}, SettingValue<std::int32_t>{100}};
    SettingValue<float> minimumContributions[kQvOcclusionSizeClasses]{
        SettingValue<float>{100.0f}, SettingValue<float>{100.0f}, SettingValue<float>{100.0f}, SettingValue<float>{100.0f},
        SettingValue<float>{100.0f}, SettingValue<float>{100.0f}, SettingValue<float>{100.0f}, SettingValue<float>{100.0f}};
    // Multiplied into the minimum contributions by GetThreshold at the time of the call; the
    // stored contributions stay unscaled.
    SettingValue<float> contributionScale{1.0f};
    SettingValue<float> overrideScale{0.0f};
    SettingValue<float> overridePosition[3]{SettingValue<float>{0.0f}, SettingValue<float>{0.0f}, SettingValue<float>{0.0f}};
    // The first index is the set (0 current, 1 wanted), the second the detail kind.
    // SetDetailLevels writes both sets with the same levels.
    SettingValue<std::int32_t> detailLevels[2][kQvOcclusionDetailKinds]{
        {SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0},
         SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0}},
        {SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0},
         SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0}, SettingValue<std::int32_t>{0}}};
};

// The script's view of the record: the three metatable handlers of a configured table.
class CLuaUmbraConfig {
public:
    explicit CLuaUmbraConfig(OcclusionSettingsRecord* record) : m_record(record) {}
    int NewIndex(IStack& stack);
    int Index(IStack& stack);
    int Collect(IStack& stack);

private:
    // Not owned, and compared with the published record before it is followed, since a script
    // table can outlive the record it was bound to.
    OcclusionSettingsRecord* m_record;
};

}  // namespace QV

namespace {

using QV::OcclusionSettingsRecord;

// The record, published for the readers; a script table keeps only a pointer it checks against this one.
std::atomic<OcclusionSettingsRecord*> g_record{nullptr};
// Owns the memory, while g_record is what the accessors read. Create fills this one first and then
// publishes; Delete goes the other way round.
std::unique_ptr<OcclusionSettingsRecord> g_owned;  // main thread

constexpr const char* kScriptFunction = "umbra_setup";

// The acquire pairs with the release store in Create, so a thread that sees the pointer also sees
// the record's constructed defaults. Callers load it once and keep the result, so the null test
// and the use concern the same pointer.
OcclusionSettingsRecord* Record() { return g_record.load(std::memory_order_acquire); }

// Brings an index into 0 to 7 before it reaches the arrays: -3 becomes 0 and 12 becomes 7.
int ClampClass(int sizeClass) { return std::clamp(sizeClass, 0, QV::kQvOcclusionSizeClasses - 1); }

// The cast is unchecked: the handlers must be called with a CLuaStack, as CollectThunktor::Call
// does.
lua_State* StateOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

// The bound "__gc" handler, the owner of the configured table's object.
class CollectThunktor final : public QV::ILuaThunktor {
public:
    explicit CollectThunktor(std::unique_ptr<QV::CLuaUmbraConfig> config) : m_config(std::move(config)) {}
    int Call(QV::CLuaStack& stack) override { return m_config->Collect(stack); }

private:
    std::unique_ptr<QV::CLuaUmbraConfig> m_config;
};

}  // namespace

// "umbra_setup"(table): binds the table's reads and writes to the record.
int qv_OcclusionSettings_ScriptFunction(QV::CLuaStack& stack) {
    lua_State* L = stack.getState();
    OcclusionSettingsRecord* record = Record();
    // Without a record, or with an argument that is no table, nothing is bound: the script gets no
    // error and its table stays a plain one.
    if (record && lua_istable(L, 1)) {
        auto config = std::make_unique<QV::CLuaUmbraConfig>(record);
        // Taken before the unique_ptr is moved into the "__gc" thunktor below. The object keeps
        // its address through the move, so the closures made from this pointer stay bound to it.
        QV::CLuaUmbraConfig* object = config.get();
        // This becomes the metatable. Pushing a closure puts it on top and the metatable at -2,
        // which is why the setfield calls use that index.
        lua_newtable(L);
        qv_LuaPushMethodClosure(L, object, &QV::CLuaUmbraConfig::NewIndex);
        // Lua calls "__newindex" just for keys the table doesn't hold. NewIndex stores nothing in
        // the table, so a repeated assignment reaches it again; a key already present before
        // "umbra_setup" is written directly and bypasses the record.
        lua_setfield(L, -2, "__newindex");
        qv_LuaPushMethodClosure(L, object, &QV::CLuaUmbraConfig::Index);
        lua_setfield(L, -2, "__index");
        // The "__gc" closure owns the object: it goes with the closure, which goes with the table's
        // metatable (Lua collects a table without calling its "__gc").
        qv_LuaPushThunktorClosure(L, new CollectThunktor(std::move(config)));
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, 1);
    }
    // The table was changed in place, so the script receives no result.
    lua_settop(L, 0);
    return 0;
}

namespace {

// Does nothing for a null host or one without a script state, so callers may pass on what they
// got.
void RegisterOnHost(QV::ActiveDataService* host) {
    if (auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr)
        lua->registerFunction(kScriptFunction, qv_OcclusionSettings_ScriptFunction);
}

}  // namespace

namespace QV {

// Lua passes the table at 1, the key at 2 and the value at 3. An unknown key, or a value of the
// wrong type, is dropped without an error and leaves the record as it was.
int CLuaUmbraConfig::NewIndex(IStack& stack) {
    lua_State* L = StateOf(stack);
    // A table configured before the record was remade writes nowhere.
    OcclusionSettingsRecord* record = m_record == Record() ? m_record : nullptr;
    // The strict type test matters: lua_tostring would turn a number key into a string in place.
    // The pointer stays valid because the key remains on the stack until the settop at the end.
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (record && key) {
        if (std::strcmp(key, "tome") == 0 && lua_type(L, 3) == LUA_TSTRING) {
            // Goes through the setter rather than the field, so that the content macro changes
            // along with the name.
            qv_OcclusionSettings_SetTomeSet(lua_tostring(L, 3));
        } else if (std::strcmp(key, "shadow_split_culling_method") == 0 && lua_type(L, 3) == LUA_TSTRING) {
            const char* method = lua_tostring(L, 3);
            // A name other than "plane" or "mask" keeps the present method.
            if (std::strcmp(method, "plane") == 0) record->shadowCullingMethod.Set(kQvShadowCullingPlane);
            else if (std::strcmp(method, "mask") == 0) record->shadowCullingMethod.Set(kQvShadowCullingMask);
        } else if (std::strcmp(key, "camera_translation_uncertainty") == 0 && lua_isnumber(L, 3)) {
            // lua_isnumber also accepts a string that reads as a number, so "0.25" is stored as
            // 0.25.
            record->cameraTranslationUncertainty.Set(static_cast<float>(lua_tonumber(L, 3)));
        } else if (std::strcmp(key, "accurate_occlusion_threshold") == 0 && lua_isnumber(L, 3)) {
            record->accurateOcclusionThreshold.Set(static_cast<float>(lua_tonumber(L, 3)));
        }
    }
    lua_settop(L, 0);
    return 0;
}

int CLuaUmbraConfig::Index(IStack& stack) {
    lua_State* L = StateOf(stack);
    OcclusionSettingsRecord* record = m_record == Record() ? m_record : nullptr;
    // Copied into a string of its own because the stack is cleared next, after which Lua may
    // collect the original.
    const std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
    lua_settop(L, 0);
    if (!record) {
        lua_pushnil(L);
    } else if (key == "tome") {
        const std::string name = qv_OcclusionSettings_GetTomeSet();
        lua_pushstring(L, name.c_str());
    } else if (key == "shadow_split_culling_method") {
        // The C++ setter stores an integer unchecked, so a value such as 2 is possible; it has no
        // script name and reads as nil.
        const int method = record->shadowCullingMethod.Get();
        if (method == kQvShadowCullingMask) lua_pushstring(L, "mask");
        else if (method == kQvShadowCullingPlane) lua_pushstring(L, "plane");
        else lua_pushnil(L);
    } else if (key == "camera_translation_uncertainty") {
        lua_pushnumber(L, record->cameraTranslationUncertainty.Get());
    } else if (key == "accurate_occlusion_threshold") {
        lua_pushnumber(L, record->accurateOcclusionThreshold.Get());
    } else {
        lua_pushnil(L);
    }
    // Each branch above pushed exactly one value, nil included, and a new branch must do the same.
    return 1;
}

// Leaves the object alone: CollectThunktor holds it in a unique_ptr, and deleting it here would
// free it twice.
int CLuaUmbraConfig::Collect(IStack& stack) {
    // The object itself dies with the closure's thunktor.
    lua_settop(StateOf(stack), 0);
    return 0;
}

}  // namespace QV

void qv_OcclusionSettings_Create() {
    if (!g_owned) {
        g_owned = std::make_unique<OcclusionSettingsRecord>();
        // Published after construction has finished; the release store makes the defaults visible
        // to readers that load the pointer.
        g_record.store(g_owned.get(), std::memory_order_release);
    }
    qv_Content_SetMacro(QV::kQvTomeSetMacro, QV::kQvNoTomeSet);
    qv_OcclusionSettings_RegisterScriptFunction();
}

void qv_OcclusionSettings_Delete() {
    // Unpublished before it is freed, so later calls get their fallbacks and bound script tables
    // turn inert. Nothing here waits for a reader that already holds the pointer, so jobs reading
    // settings must have ended by now.
    g_record.store(nullptr, std::memory_order_release);
    g_owned.reset();
}

bool qv_OcclusionSettings_Exists() { return Record() != nullptr; }

void qv_OcclusionSettings_RegisterScriptFunction() {
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    if (host) RegisterOnHost(host.Get());
}

void qv_OcclusionSettings_ReloadSetupScript(const char* module) {
    if (!module || !*module) return;
    qvServiceUseGuard<QV::ActiveDataService> host(QV::ActiveDataService::Instance());
    auto* lua = host ? static_cast<QV::CLua*>(host->GetScriptState()) : nullptr;
    if (!lua) return;
    // Must come before the module runs, since its script calls "umbra_setup" to bind its table.
    RegisterOnHost(host.Get());
    // Lua's require runs a module once and then returns the cached result, so without the unload
    // the assignments would not run again.
    lua->unloadModule(module);
    lua->requireOptional(module);
}

std::string qv_OcclusionSettings_GetTomeSet() {
    OcclusionSettingsRecord* record = Record();
    // An empty name means there is no record; a record whose set was never chosen answers
    // "NO_DATA".
    if (!record) return {};
    std::lock_guard<std::mutex> hold(record->tomeSetLock);
    // Returns a copy made while the lock is held; a reference would let the caller read the string
    // during a later change.
    return record->tomeSet;
}

void qv_OcclusionSettings_SetTomeSet(const char* name) {
    OcclusionSettingsRecord* record = Record();
    if (!record || !name) return;
    {
        std::lock_guard<std::mutex> hold(record->tomeSetLock);
        record->tomeSet = name;
    }
    // Done after the lock is released, so the mutex is held just for the string assignment and
    // never across the content call.
    qv_Content_SetMacro(QV::kQvTomeSetMacro, name);
}

// Generates a getter that loads the record once and answers either the field or the given
// fallback.
#define QV_SETTING_GET(Type, Name, field, fallback) \
    Type qv_OcclusionSettings_Get##Name() { \
        OcclusionSettingsRecord* record = Record(); \
        return record ? record->field.Get() : (fallback); \
    }

// Without a record the distances and percentages answer 0, and the method answers plane although a
// fresh record holds mask.
QV_SETTING_GET(int, ShadowCullingMethod, shadowCullingMethod, QV::kQvShadowCullingPlane)
QV_SETTING_GET(float, CameraTranslationUncertainty, cameraTranslationUncertainty, 0.0f)
QV_SETTING_GET(float, AccurateOcclusionThreshold, accurateOcclusionThreshold, 0.0f)
QV_SETTING_GET(int, StaticCullingPercentage, staticCullingPercentage, 0)
QV_SETTING_GET(float, StaticCullingDistance, staticCullingDistance, 0.0f)
QV_SETTING_GET(int, ShadowCullingPercentage, shadowCullingPercentage, 0)
QV_SETTING_GET(float, ShadowCullingDistance, shadowCullingDistance, 0.0f)
QV_SETTING_GET(int, LightCullingPercentage, lightCullingPercentage, 0)
QV_SETTING_GET(float, LightCullingDistance, lightCullingDistance, 0.0f)
QV_SETTING_GET(float, CubeMapCullingDistance, cubeMapCullingDistance, 0.0f)
QV_SETTING_GET(float, ContributionScale, contributionScale, 0.0f)
QV_SETTING_GET(float, OverrideScale, overrideScale, 0.0f)
#undef QV_SETTING_GET

void qv_OcclusionSettings_SetShadowCullingMethod(int method) {
    if (OcclusionSettingsRecord* record = Record()) record->shadowCullingMethod.Set(method);
}

void qv_OcclusionSettings_SetCameraTranslationUncertainty(float value) {
    if (OcclusionSettingsRecord* record = Record()) record->cameraTranslationUncertainty.Set(value);
}

void qv_OcclusionSettings_SetAccurateOcclusionThreshold(float value) {
    if (OcclusionSettingsRecord* record = Record()) record->accurateOcclusionThreshold.Set(value);
}

void qv_OcclusionSettings_ResetStaticCulling() {
    if (OcclusionSettingsRecord* record = Record()) {
        record->staticCullingPercentage.Set(100);
        record->staticCullingDistance.Set(FLT_MAX);
    }
}

void qv_OcclusionSettings_SetShadowCullingPercentage(int percentage) {
    if (OcclusionSettingsRecord* record = Record()) {
        record->shadowCullingPercentage.Set(percentage);
        // The percentage isn't clamped: 50 gives a distance of 100, and 150 gives 300.
        record->shadowCullingDistance.Set(static_cast<float>(percentage) * 200.0f * 0.01f);
    }
}

void qv_OcclusionSettings_SetLightCulling(int percentage, float distance) {
    if (OcclusionSettingsRecord* record = Record()) {
        record->lightCullingPercentage.Set(percentage);
        record->lightCullingDistance.Set(distance);
    }
}

// Needs an array of six levels; the pointer itself isn't tested.
void qv_OcclusionSettings_SetDetailLevels(const std::int32_t levels[QV::kQvOcclusionDetailKinds]) {
    OcclusionSettingsRecord* record = Record();
    if (!record) return;
    for (auto& set : record->detailLevels)
        for (int i = 0; i < QV::kQvOcclusionDetailKinds; ++i) set[i].Set(levels[i]);
}

std::int32_t qv_OcclusionSettings_GetDetailLevel(int set, int kind) {
    OcclusionSettingsRecord* record = Record();
    // The 0 for an index out of range looks the same as a stored level of 0, so a caller can't
    // tell them apart.
    if (!record || set < 0 || set > 1 || kind < 0 || kind >= QV::kQvOcclusionDetailKinds) return 0;
    return record->detailLevels[set][kind].Get();
}

void qv_OcclusionSettings_SetLightCullingPercentage(int percentage) {
    if (OcclusionSettingsRecord* record = Record()) {
        record->lightCullingPercentage.Set(percentage);
        // The distance grows tenfold for every 50 points: 0 gives 10, 50 gives 100 and 100 gives
        // 1000.
        record->lightCullingDistance.Set(std::pow(10.0f, static_cast<float>(percentage) * 0.01f * 2.0f + 1.0f));
    }
}

void qv_OcclusionSettings_SetCubeMapCullingDistance(float distance) {
    if (OcclusionSettingsRecord* record = Record()) record->cubeMapCullingDistance.Set(distance);
}

int qv_OcclusionSettings_GetContributionPercentage(int sizeClass) {
    OcclusionSettingsRecord* record = Record();
    return record ? record->contributionPercentages[ClampClass(sizeClass)].Get() : 0;
}

float qv_OcclusionSettings_GetMinimumContribution(int sizeClass) {
    OcclusionSettingsRecord* record = Record();
    return record ? record->minimumContributions[ClampClass(sizeClass)].Get() : 100.0f;
}

void qv_OcclusionSettings_SetContribution(int sizeClass, int percentage, float value) {
    if (OcclusionSettingsRecord* record = Record()) {
        // Both stores clamp alike, so the pair lands in one class: class 12 overwrites both
        // numbers of class 7.
        record->contributionPercentages[ClampClass(sizeClass)].Set(percentage);
        record->minimumContributions[ClampClass(sizeClass)].Set(value);
    }
}

float qv_OcclusionSettings_GetThreshold(int sizeClass) {
    OcclusionSettingsRecord* record = Record();
    // A minimum of 100 with scale 1 gives 100. Without a record this is 0, whereas
    // GetMinimumContribution answers 100.
    return record ? record->minimumContributions[ClampClass(sizeClass)].Get() * record->contributionScale.Get() : 0.0f;
}

float qv_OcclusionSettings_GetSmallestContribution() {
    OcclusionSettingsRecord* record = Record();
    if (!record) return 0.0f;
    float smallest = 0.0f;
    for (const auto& value : record->minimumContributions) {
        const float v = value.Get();
        // A smallest of 0 means none found yet. With 0, 40, 25 and 60, the 0 is skipped, 40 is
        // taken, 25 replaces it and 60 is ignored. The result is unscaled, unlike GetThreshold.
        if (v > 0.0f && (smallest <= 0.0f || v < smallest)) smallest = v;
    }
    return smallest > 0.0f ? smallest : record->minimumContributions[0].Get();
}

void qv_OcclusionSettings_ResetContributionScale() {
    if (OcclusionSettingsRecord* record = Record()) record->contributionScale.Set(1.0f);
}

void qv_OcclusionSettings_GetOverridePosition(float out[3]) {
    OcclusionSettingsRecord* record = Record();
    // Writes all three components even without a record, so the caller needn't initialise the
    // array.
    for (int i = 0; i < 3; ++i) out[i] = record ? record->overridePosition[i].Get() : 0.0f;
}

void qv_OcclusionSettings_SetOverridePosition(const float position[3]) {
    if (OcclusionSettingsRecord* record = Record())
        for (int i = 0; i < 3; ++i) record->overridePosition[i].Set(position[i]);
}

void qv_OcclusionSettings_SetOverride(const float position[3], float scale) {
    // Position and scale are separate relaxed stores; the order here doesn't promise a worker that
    // a new scale comes with the new position.
    qv_OcclusionSettings_SetOverridePosition(position);
    if (OcclusionSettingsRecord* record = Record()) record->overrideScale.Set(scale);
}

void qv_OcclusionSettings_ResetOverride() {
    constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    qv_OcclusionSettings_SetOverride(kOrigin, 0.0f);
}
