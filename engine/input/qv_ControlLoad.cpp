// Loading the control wrapper's action names and bindings.
#include "engine/input/qv_ControlWrapper.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlSections.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>

namespace {

// Strips spaces and tabs only, so any other whitespace stays part of the name. Text made of
// nothing but blanks gives an empty string.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Releases a script however the load ends (a fatal error raises through it).
struct ScriptRelease {
    qvScript* script;
    ~ScriptRelease() {
        if (script) qv_Scripting_Close(script);
    }
};

}  // namespace


namespace QV {

// Puts the wrapper into its state before any binding is read. The names array is kept by pointer,
// not copied, so it must outlive the wrapper's use of it. The action rows come back zeroed, which
// means no bindings on any slot.
void ControlWrapper::ResetForLoad(const char* const* names, int count) {
    actionCount = count;
    actionNames = names;
    qv_Mem_FreeIfSet(actions);
    actions = static_cast<ControlActionRow*>(qv_Mem_Alloc(static_cast<std::size_t>(count) * sizeof(ControlActionRow),
                                                          QV_MEM_ZERO | QV_MEM_NAME, "CW_ACTIONS"));
    // With no rows the action count drops to 0, so the loops over actionCount never touch the null
    // pointer.
    if (!actions) actionCount = 0;
    // One bit per action in groups of 32, rounded up: 33 actions give (33 + 31) / 32 = 2 entries.
    actionTriggers.assign((static_cast<std::size_t>(count) + 31) / 32, 0);

    qvControlState& control = qv_Control_State();
    // A mask of -1 means the slot has no device. The clearing comes before the default assignment,
    // so it cannot undo what that sets.
    for (std::int32_t& mask : control.slotDevices) mask = -1;
    for (std::int32_t& mask : lastDeviceMask) mask = 0;
    qv_Control_AssignDefaultDevices();

    // The key list starts afresh at every load, so repeated loads keep finding room for their keys.
    for (std::int32_t& code : keyCodes) code = -1;
    keyCount = 0;
    // Each slot starts with the identity map, so Channel gives a key's own code until
    // qv_Control_SetTranslation changes an entry.
    for (auto& slot : translation) {
        for (int i = 0; i < kQvControlMaxKeys; ++i) slot[i] = i;
    }
}

// Takes over the script: it is closed on every way out, also when the arguments are refused.
int ControlWrapper::LoadDefinitions(qvScript* script, const char* const* names, int count) {
    ScriptRelease release{script};
    if (!script || !names || !names[0] || count <= 0) return kQvControlMissingArgument;
    const FileScope file(this, script->name);  // ends before the script (and its name) is released
    ResetForLoad(names, count);
    ControlSections sections(script, actionNames, actionCount);
    // Runs to actionCount rather than count, because ResetForLoad sets it to 0 when the rows could
    // not be allocated.
    for (int action = 0; action < actionCount; ++action) ParseAction(sections, action);
    loadWork = sections.Work();
    std::memset(suspendCount, 0, sizeof suspendCount);
    std::memset(slotInUse, 0, sizeof slotInUse);
    return kQvControlLoaded;
}

// The same reset as a load but with no script, so every action starts without bindings and gets
// them later, for example through ReplaceSlotBindings.
int ControlWrapper::SetActions(const char* const* names, int count) {
    if (!names || !names[0] || count <= 0) return kQvControlMissingArgument;
    ResetForLoad(names, count);
    std::memset(suspendCount, 0, sizeof suspendCount);
    std::memset(slotInUse, 0, sizeof slotInUse);
    return kQvControlLoaded;
}

// Gathers the action's lines into bindings first and hands them to the slots in one go, because a
// slot's list is a single block whose size must be known before it is allocated.
void ControlWrapper::ParseAction(ControlSections& sections, int action) {
    std::vector<std::vector<ControlKey>> bindings;
    bool surplus_lines = false;
    int surplus_names = 0;
    for (int n = 0; const char* read = sections.Line(action, n); ++n) {
        if (static_cast<int>(bindings.size()) == kQvControlMaxBindingLines) {
            surplus_lines = true;
            break;
        }
        // A copy: the next line's read moves the text, and the hook may read scripts of its own.
        const std::string line = read;
        if (qvControlBindingHook hook = qv_Control_State().bindingHook) {
            hook(action, static_cast<int>(bindings.size()), line.c_str());
        }
        std::vector<std::string> key_names = qv_Control_SplitKeyNames(line);
        // A line that is too long is shortened, not dropped: its first names still make a binding.
        // The surplus is summed over all the action's lines for one log message.
        if (static_cast<int>(key_names.size()) > kQvControlMaxKeysPerLine) {
            surplus_names += static_cast<int>(key_names.size()) - kQvControlMaxKeysPerLine;
            key_names.resize(kQvControlMaxKeysPerLine);
        }
        std::vector<ControlKey> keys(key_names.size());
        bool resolved = true;
        // One unresolved name drops the whole line, since a binding without that key would match
        // on fewer keys than were written.
        for (std::size_t k = 0; k < key_names.size() && resolved; ++k) resolved = ResolveKey(key_names[k].c_str(), keys[k]);
        if (resolved) bindings.push_back(std::move(keys));
    }
    const char* name = actionNames[action];
    const std::string header = std::string("[") + (name ? name : "") + "]";
    if (surplus_lines) qv_Log("binding lines beyond %d ignored in %s", kQvControlMaxBindingLines, header.c_str());
    if (surplus_names > 0) qv_Log("key names beyond %d per binding ignored in %s", kQvControlMaxKeysPerLine, header.c_str());
    if (!bindings.empty()) GiveSlotsBindings(action, bindings);
}

// Fills the key from the name table, zeroing it first so that no old values remain. An unknown
// name is logged and refused when lenientNames is set, and is a fatal error otherwise.
bool ControlWrapper::ResolveKey(const char* name, ControlKey& key) {
    std::memset(&key, 0, sizeof key);
    const int row = qv_Control_FindKeyRow(name);
    const qvKeyNameRow* entry = qv_Control_GetKeyRow(row);
    if (!entry) {
        if (lenientNames) {
            qv_Log("Couldn't understand key name: Name = %s (%s)", name ? name : "", loadingPath ? loadingPath : "");
            return false;
        }
        // Which of the game's mapping files holds the bad name is the first thing the reader of the report needs.
        if (loadingPath) qv_FatalError("Couldn't understand key name", "Name = %s (%s)", name ? name : "", loadingPath);
        else qv_FatalError("Couldn't understand key name", "Name = %s", name ? name : "");
        return false;
    }
    const int kind = entry->kind;
    const std::int32_t code = entry->code;
    key.row = row;
    key.kind = kind;
    // Kinds other than keyboard and mouse button use the table's code directly as their channel;
    // those two need a channel assigned in the keyboard record.
    if (kind != kQvControlKeyboard && kind != kQvControlMouseButton) {
        key.code = code;
        return true;
    }

    return MapKeyCode(code, &key.code);
}

// Gives each distinct key code the next free channel in order of first use. With codes 30, 17, 30
// the first gets channel 0, the second channel 1, and the third finds channel 0 again through the
// record's channelKeys.
bool ControlWrapper::MapKeyCode(std::int32_t code, std::int32_t* channel) {
    QV_ASSERT_MSG(channel, "MapKeyCode needs its channel");
    // Keyboard keys and mouse buttons are both read from the keyboard record; without one no slot has a
    // keyboard device, and the key never matches.
    QV::InputDeviceRecord* keyboard = qv_Input_State().keyboard;
    if (!keyboard) {
        *channel = 0;
        return true;
    }
    // The any-key code takes no channel and no place in keyCodes; the key tests look for -1 before
    // they look up a channel.
    if (code < 0) {
        *channel = -1;
        return true;
    }
    for (int i = 0; i < keyCount; ++i) {
        if (keyCodes[i] != code) continue;
        *channel = -1;
        if (keyboard->channelKeys) {
            for (int c = 0; c < qv_Input_Channels(*keyboard); ++c) {
                if (keyboard->channelKeys[c] == code) {
                    *channel = c;
                    break;
                }
            }
        }
        return true;
    }
    // This limit also keeps every assigned channel below kQvControlMaxKeys, the range Channel
    // accepts.
    if (keyCount >= kQvControlMaxKeys) {
        qv_FatalError("Too many different keys mapped", "%s", "");
        return false;
    }
    if (keyboard->channelKeys) keyboard->channelKeys[keyCount] = static_cast<std::uint16_t>(code);
    *channel = keyCount;
    keyCodes[keyCount++] = code;
    return true;
}

// Builds one block holding all the bindings and then all their keys. For bindings of 2 and 1 keys
// that is two ControlBinding entries followed by three ControlKey entries, the second binding's
// keys starting two keys in. The pointers lead into the block itself, so a plain byte copy would
// still point at the first one.
ControlBinding* ControlWrapper::NewBindingList(const std::vector<std::vector<ControlKey>>& bindings) {
    std::size_t keys = 0;
    for (const std::vector<ControlKey>& binding : bindings) keys += binding.size();
    // The keys follow the bindings, whose size keeps them aligned.
    const std::size_t head = bindings.size() * sizeof(ControlBinding);
    auto* block = static_cast<unsigned char*>(
        qv_Mem_Alloc(head + keys * sizeof(ControlKey), QV_MEM_ZERO | QV_MEM_NAME | QV_MEM_PARENT, "CW_BUTT1", actions));
    if (!block) return nullptr;
    auto* list = reinterpret_cast<ControlBinding*>(block);
    auto* key = reinterpret_cast<ControlKey*>(block + head);
    for (std::size_t b = 0; b < bindings.size(); ++b) {
        const std::size_t count = bindings[b].size();
        // A binding without keys keeps its place in the list with a null pointer; the queries skip
        // it by its count.
        list[b] = {static_cast<std::int32_t>(count), count > 0 ? key : nullptr};
        if (count > 0) std::memcpy(key, bindings[b].data(), count * sizeof(ControlKey));
        key += count;
    }
    return list;
}

// An empty vector leaves the slot with a null list and a count of 0.
bool ControlWrapper::ReplaceSlotBindings(int action, int slot, const std::vector<std::vector<ControlKey>>& bindings) {
    if (!IsValidAction(action) || !qv_Control_IsSlot(slot)) return false;
    ControlActionRow& row = actions[action];
    ControlBinding* list = nullptr;
    if (!bindings.empty()) {
        list = NewBindingList(bindings);
        if (!list) return false;  // the slot keeps what it had
    }
    // The row points to the new list before the old one is given up, so it never refers to a
    // removed block.
    ControlBinding* old = row.bindings[slot];
    row.bindings[slot] = list;
    row.bindingCount[slot] = static_cast<std::int32_t>(bindings.size());
    if (old) qv_Mem_RemoveChild(old, actions);
    return true;
}

// Each slot gets a list of its own, because keys store values per list and ReplaceSlotBindings
// removes one slot's list alone. Old pointers are overwritten without being released, so the row
// must be fresh from ResetForLoad.
void ControlWrapper::GiveSlotsBindings(int action, const std::vector<std::vector<ControlKey>>& bindings) {
    ControlActionRow& row = actions[action];
    for (int slot = 0; slot < kQvControlSlots; ++slot) {
        ControlBinding* list = NewBindingList(bindings);
        if (!list) return;
        row.bindings[slot] = list;
        row.bindingCount[slot] = static_cast<std::int32_t>(bindings.size());
    }
}

}  // namespace QV

// Cuts at commas and trims each piece: "PC_A , PC_B" gives "PC_A" and "PC_B". Empty pieces are
// kept, so an empty line gives one empty name and a trailing comma adds one. A negative most means
// no limit; otherwise the text after the last allowed name is dropped.
std::vector<std::string> qv_Control_SplitKeyNames(const std::string& line, int most) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (most < 0 || static_cast<int>(names.size()) < most) {
        const std::size_t comma = line.find(',', start);
        names.push_back(Trimmed(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return names;
}

int qv_Control_LoadDefinitionsFromScript(qvScript* script, const char* const* names, int count) {
    return qv_GetControlWrapper()->LoadDefinitions(script, names, count);
}

int qv_Control_LoadDefinitions(const char* path, const char* const* names, int count) {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    qvScript* script = path ? qv_Scripting_Open(path) : nullptr;
    if (!script) return kQvControlCannotOpen;
    return wrapper->LoadDefinitions(script, names, count);
}

// Same load, but a line with an unknown key name is logged and left out while the rest of the file
// still counts.
int qv_Control_LoadUserDefinitions(const char* path, const char* const* names, int count) {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    qvScript* script = path ? qv_Scripting_Open(path) : nullptr;
    if (!script) return kQvControlCannotOpen;
    // Reset however the load ends: a later load of a shipped file keeps its fatal error.
    struct LenientScope {
        QV::ControlWrapper* wrapper;
        ~LenientScope() { wrapper->lenientNames = false; }
    } scope{wrapper};
    // Set only once the script is open and the guard exists, so no return can leave the flag on.
    wrapper->lenientNames = true;
    return wrapper->LoadDefinitions(script, names, count);
}

// The shared keyboard setting is made before the load assigns default devices, and stays on
// afterwards even when the file cannot be opened.
int qv_Control_LoadDefinitionsSharedKeyboard(const char* path, const char* const* names, int count) {
    qv_Control_SetSharedKeyboard(true);
    return qv_Control_LoadDefinitions(path, names, count);
}

int qv_Control_SetActions(const char* const* names, int count) {
    return qv_GetControlWrapper()->SetActions(names, count);
}
