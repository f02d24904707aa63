// The input action table: the built-in actions, names added later, labels and configuration pages.
#include "game/input/CInput.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputTable.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locale/qv_StringTable.h"
#include "game/input/InputActionTable.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns action names into the indices used by control queries, and keeps each action's label and
// page membership beside its name. Initialise empties everything, fills the built-in slots from
// the constant tables, then checks that none was left null. From then on GetActionIndex answers
// from a hash map and falls through to AddAction for a name not met before, so a lookup can itself
// grow the table. The name array, the owned copies, the map and the added count describe the same
// slots and must change together.
constexpr const char16_t* kUnknownControlLabel = u"UI_FE_CONFIG_UNKNOWN_CONTROL_UCASE";
// Where a missing built-in name is reported from.
constexpr const char* kInputSourceLocation = "Common\\Basic_Structure\\Input";

int BuiltInIndex(const char* name) {
    for (int i = 0; i < kInputBuiltInActions; ++i) {
        if (std::strcmp(kInputActionNames[i], name) == 0) return i;
    }
    return -1;
}

}  // namespace

const char* const CInput::kGamepadPresetFiles[kGamepadPresets] = {
    "Data_Misc\\default_controls\\Controls_Gamepad_Preset_A_Default",
    "Data_Misc\\default_controls\\Controls_Gamepad_Preset_B",
    "Data_Misc\\default_controls\\Controls_Gamepad_Preset_C",
};

CInput::CInput() {
    // -1 means no remembered device; the array has no initialiser of its own, so it is filled
    // here. The action table stays empty until Initialise runs.
    for (auto& slot : m_remembered) std::fill(std::begin(slot), std::end(slot), -1);
    // The game runs the device update in its own per-frame step, not the end-of-frame service.
    qv_Input_DisableAutoUpdate();
}

// Runs before the members are destroyed, so the name array and its owned strings still exist while
// the wrapper shuts down.
CInput::~CInput() { qv_Control_Shutdown(); }

void CInput::ClearTable() {
    // Slots of added names point into m_ownedNames, so the pointers are dropped before the strings
    // they refer to are freed.
    std::fill(std::begin(m_names), std::end(m_names), nullptr);
    for (auto& owned : m_ownedNames) owned.reset();
    m_addedCount = 0;
    m_indexOfName.clear();
    m_labels.assign(kActionSlots, LabelRecord{});
    for (std::vector<int>& page : m_pages) page.clear();
    m_reportedFull.clear();
}

void CInput::RegisterBuiltInActions() {
    for (int i = 0; i < kInputBuiltInActions; ++i) {
        m_names[i] = kInputActionNames[i];
        // emplace leaves an existing key alone, so a name listed twice would keep its lower index,
        // the same one BuiltInIndex finds.
        m_indexOfName.emplace(kInputActionNames[i], i);
    }
    // The pages receive their members in their own order, so register those first, in that order.
    for (const char* name : kInputPageA) {
        const int index = BuiltInIndex(name);
        // Checked before the cast below, where -1 would become a huge unsigned index.
        QV_ASSERT(index >= 0);
        m_labels[static_cast<std::size_t>(index)].pageA = 1;
        m_pages[kPageA].push_back(index);
    }
    for (const char* name : kInputPageB) {
        const int index = BuiltInIndex(name);
        QV_ASSERT(index >= 0);
        m_labels[static_cast<std::size_t>(index)].pageB = 1;
        m_pages[kPageB].push_back(index);
    }
    for (int i = 0; i < kInputBuiltInActions; ++i) {
        const char* name = kInputActionNames[i];
        LabelRecord& record = m_labels[static_cast<std::size_t>(i)];
        // The fallback comes first and a matching row overwrites it, so no built-in action is left
        // with an empty label.
        record.label = kUnknownControlLabel;
        for (const InputActionLabel& labelled : kInputActionLabels) {
            if (std::strcmp(labelled.action, name) == 0) record.label = labelled.label;
        }
        record.pageC = 0;
    }
}

void CInput::Initialise() {
    ClearTable();
    RegisterBuiltInActions();
    for (int i = 0; i < kInputBuiltInActions; ++i) {
        if (m_names[i]) continue;
        qv_SetErrorLocation(kInputSourceLocation, 0);
        qv_FatalError("CInput::Initialise", "string with associated enum '%d' has yet to be defined", i);
    }
}

bool CInput::HasName(int index) const { return index >= 0 && index < kActionSlots && m_names[index]; }

int CInput::GetActionIndex(const std::string& name) {
    const auto found = m_indexOfName.find(name);
    return found != m_indexOfName.end() ? found->second : AddAction(name);
}

int CInput::AddAction(const std::string& name) {
    const int index = kInputBuiltInActions + m_addedCount;
    // The first added name gets index 152 and the 104th gets 255; the next would be 256 and is
    // refused. A refused name never enters the map, so each later lookup of it comes back here.
    if (index >= kActionSlots) {
        // The name resolves to INVALID, which has no bindings: say so once, or a missing control is a mystery.
        if (m_reportedFull.insert(name).second) qv_Log("input action table full: %s", name.c_str());
        return 0;
    }
    auto copy = std::make_unique<char[]>(name.size() + 1);
    std::memcpy(copy.get(), name.c_str(), name.size() + 1);
    // The raw pointer stays valid after the move on the next line, because moving a unique_ptr
    // hands over the same heap block.
    m_names[index] = copy.get();
    m_ownedNames[index] = std::move(copy);
    m_indexOfName.emplace(name, index);  // a name added twice keeps answering its first index
    ++m_addedCount;
    return index;
}

void CInput::GetActionLabel(int index, std::u16string& out) const {
    out.clear();
    const char16_t* tag = kUnknownControlLabel;
    // An index out of range keeps the unknown-control tag rather than failing. Without a string
    // table the result is the empty string set above.
    if (index >= 0 && index < kActionSlots && static_cast<std::size_t>(index) < m_labels.size()) {
        tag = m_labels[static_cast<std::size_t>(index)].label.c_str();
        if (!*tag) return;  // an added action has no label
    }
    if (QV::StringTable* table = QV::StringTable::GetInstance()) out = table->GetString(tag);
}

void CInput::RegisterAction(int index, const char16_t* label, bool pageA, bool pageB) {
    if (index < 0 || index >= kActionSlots) return;
    // Lets an action be registered before Initialise has sized the records; a later Initialise
    // clears what was stored.
    if (m_labels.size() < static_cast<std::size_t>(kActionSlots)) m_labels.resize(kActionSlots);
    LabelRecord& record = m_labels[static_cast<std::size_t>(index)];
    record.pageA = pageA ? 1 : 0;
    record.pageB = pageB ? 1 : 0;
    record.pageC = 0;
    if (pageA) m_pages[kPageA].push_back(index);
    if (pageB) m_pages[kPageB].push_back(index);
    record.label = label ? label : u"";
}

const char* CInput::GetActionName(int index) const { return HasName(index) ? m_names[index] : nullptr; }

const CInput::LabelRecord* CInput::GetLabelRecord(int index) const {
    // Tests the vector's real size, not 256, so the answer is null for every index while the
    // records have not been created.
    if (index < 0 || static_cast<std::size_t>(index) >= m_labels.size()) return nullptr;
    return &m_labels[static_cast<std::size_t>(index)];
}

const std::vector<int>& CInput::GetPageList(Page page) const { return m_pages[page]; }

int CInput::GetActionCount() const { return qv_Control_GetActionCount(); }
