#include "engine/ui/qv_Zorv.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CrcKey.h"

#include <algorithm>
#include <mutex>

namespace {

// The tooltip container's keys and the text it shows before any item gave one.
constexpr const char* kQvTooltipKey = "tooltip";
constexpr const char* kQvTooltipActiveKey = "active";
constexpr const char* kQvTooltipTagKey = "tag";
constexpr const char* kQvNoTooltip = "No tip";

CZorvPropertyIndex ZorvKeyOf(const char* name) { return qv_CrcKey_Continue(name, 0); }

}  // namespace

CZorv::CZorv() {
    InitialiseStacks(1);
    m_root = std::make_unique<QV::CLua>();
    m_menus = std::make_unique<QV::CLua>(m_root.get());
}

CZorv::~CZorv() {
    m_propertyListeners.clear();
    m_extraProperties = nullptr;
    // The tooltip container is a member: the game-wide container must not refer to it once it goes.
    m_properties.deleteAll();
    m_menus.reset();
    m_root.reset();
}

void CZorv::Initialise() {
    m_properties.getProperty(ZorvKeyOf(kQvTooltipKey))->setContainer(&m_tooltipProperties);
    m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipActiveKey))->setBool(false);
    m_tooltipProperties.getProperty(ZorvKeyOf(kQvTooltipTagKey))->setString(kQvNoTooltip);
    m_tooltipProperties.SetReadOnly(true);
}

void CZorv::InitialiseStacks(std::uint32_t n) {
    m_stackCount = n == 0 ? 1 : n;
    m_focusStack = 0;
}

int CZorv::SetAssetFolders(const char* script) {
    if (!script || !m_menus) return 20;
    return m_menus->dofile(script);
}

int CZorv::LoadPackage(const char* name) {
    // A loaded module is not run again by require.
    if (!name || !m_menus) return 20;
    return m_menus->require(name);
}

void CZorv::CallScriptFunction(const char* module, const char* function) {
    if (!module || !function || !m_menus) return;
    std::lock_guard<QV::CLuaLock> lock(*m_menus->GetLuaLock());
    QV::CLuaStack stack(m_menus->GetLuaState());
    stack.callModuleFunction(module, function);
    stack.clear();
}

bool CZorv::Update() { return false; }

void CZorv::PostUpdate() { DispatchPropertyChanges(); }

void CZorv::Draw() {}

void CZorv::DispatchPropertyChanges() {
    std::vector<CZorvProperty*> reported;
    while (m_properties.anyChanged()) {
        m_properties.latchChanged();
        if (m_propertyNotification) {
            // Listeners may make properties; the ones to report are taken before any of them runs.
            reported.clear();
            for (const auto& entry : m_properties) {
                CZorvProperty* property = entry.second.get();
                if (property->isNotifying() && property->isChanged()) reported.push_back(property);
            }
            for (CZorvProperty* property : reported)
                for (IPropertyChangeListener* listener : m_propertyListeners) listener->OnPropertyChanged(property);
        }
        m_properties.clearNotified();
    }
    if (m_extraProperties && m_extraProperties->anyChanged()) {
        m_extraProperties->latchChanged();
        m_extraProperties->clearNotified();
    }
}

void CZorv::AddPropertyChangeListener(IPropertyChangeListener* listener) {
    if (!listener) return;
    if (std::find(m_propertyListeners.begin(), m_propertyListeners.end(), listener) == m_propertyListeners.end())
        m_propertyListeners.push_back(listener);
}

void CZorv::RemovePropertyChangeListener(IPropertyChangeListener* listener) {
    m_propertyListeners.erase(std::remove(m_propertyListeners.begin(), m_propertyListeners.end(), listener),
                              m_propertyListeners.end());
}

void CZorv::EnablePropertyNotification(bool on) {
    if (!m_propertyNotification && on) m_properties.clearNotified();
    m_propertyNotification = on;
}

void CZorv::SetSafeBorder(float left, float top, float right, float bottom) {
    m_safeBorder[0] = left;
    m_safeBorder[1] = top;
    m_safeBorder[2] = right;
    m_safeBorder[3] = bottom;
}
