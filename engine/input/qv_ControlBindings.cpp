#include "engine/input/qv_ControlBindings.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"

#include <cstring>
#include <string>
#include <unordered_map>

namespace {

using Bindings = std::vector<std::vector<QV::ControlKey>>;

bool ValidFor(const QV::ControlWrapper* wrapper, int action, int slot) {
    return wrapper->IsValidAction(action) && qv_Control_IsSlot(slot);
}

// A key's kind and raw code, as its name table row gives them.
int KindOf(const QV::ControlKey& key) {
    const qvKeyNameRow* row = qv_Control_GetKeyRow(key.row);
    return row ? row->kind : key.kind;
}
std::int32_t CodeOf(const QV::ControlKey& key) {
    const qvKeyNameRow* row = qv_Control_GetKeyRow(key.row);
    return row ? row->code : key.code;
}

// The code list of a binding's keys of the kind (all keys for -1).
qvControlCodes CodesOf(const QV::ControlBinding& binding, int kind) {
    qvControlCodes codes;
    for (int k = 0; k < binding.keyCount; ++k) {
        if (kind == -1 || KindOf(binding.keys[k]) == kind) codes.push_back(CodeOf(binding.keys[k]));
    }
    return codes;
}

// Copies of the slot's bindings, for an edit that replaces them whole.
Bindings CopyOf(const QV::ControlActionRow& row, int slot) {
    QV_ASSERT(row.bindingCount[slot] == 0 || row.bindings[slot] != nullptr);
    Bindings copy(static_cast<std::size_t>(row.bindingCount[slot]));
    for (int b = 0; b < row.bindingCount[slot]; ++b) {
        const QV::ControlBinding& binding = row.bindings[slot][b];
        if (binding.keyCount > 0) copy[static_cast<std::size_t>(b)].assign(binding.keys, binding.keys + binding.keyCount);
    }
    return copy;
}

// The first row with this kind and code.
const char* RowNameFor(int kind, std::int32_t code) {
    for (int r = 0; r < kQvKeyNameRows; ++r) {
        const qvKeyNameRow* row = qv_Control_GetKeyRow(r);
        if (row->kind == kind && row->code == code) return row->name;
    }
    return nullptr;
}

// ---- Editing one action's bindings on one slot ------------------------------------------------------------

// The bindings of one action on one slot, edited as a copy and written back once, when the edit ends: a file
// that adds line after line to one action had copied (and freed) the whole list at each line, after listing
// it to look for the line. The code lists are looked up in tables instead, built when first asked for: per
// kind filter, how many bindings list each code list; and which bindings have each list over all their keys.
// Each step does what the single operation of the same name does to the list as it stands.
class BindingEdit {
public:
    BindingEdit(QV::ControlWrapper* wrapper, int action, int slot)
        : m_wrapper(wrapper),
          m_action(action),
          m_slot(slot),
          m_bindings(CopyOf(wrapper->actions[action], slot)),
          m_alive(m_bindings.size(), true),
          m_aliveCount(static_cast<int>(m_bindings.size())) {}
    ~BindingEdit() { Commit(); }
    BindingEdit(const BindingEdit&) = delete;
    BindingEdit& operator=(const BindingEdit&) = delete;

    // qv_Control_HasBinding.
    bool Has(const qvControlCodes& codes, int kind) {
        if (!IsFilter(kind)) return false;
        const std::unordered_map<std::string, int>& listed = Listed(kind);
        const auto found = listed.find(KeyOf(codes));
        return found != listed.end() && found->second > 0;
    }
    // The code lists listed for the kind, in binding order.
    std::vector<qvControlCodes> Listing(int kind) const {
        std::vector<qvControlCodes> listing;
        for (std::size_t b = 0; b < m_bindings.size(); ++b) {
            if (!m_alive[b]) continue;
            qvControlCodes codes = ListedCodes(m_bindings[b], kind);
            if (!codes.empty()) listing.push_back(std::move(codes));
        }
        return listing;
    }
    // qv_Control_AddBinding: a binding of the rows of the kind with these codes, appended as setting it from
    // their names does (the binding hook hears of it first).
    bool Add(const qvControlCodes& codes, int kind) {
        if (Has(codes, kind)) return false;
        if (codes.empty() || static_cast<int>(codes.size()) > kQvControlMaxBindingCodes) return false;
        std::vector<const char*> names;
        for (std::int32_t code : codes) {
            const char* name = RowNameFor(kind, code);
            if (!name) return false;
            names.push_back(name);
        }
        if (qvControlBindingHook hook = qv_Control_State().bindingHook) hook(m_action, m_aliveCount, names[0]);
        std::vector<QV::ControlKey> keys(names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (!m_wrapper->ResolveKey(names[k], keys[k])) return false;
        }
        m_bindings.push_back(std::move(keys));
        m_alive.push_back(true);
        ++m_aliveCount;
        Note(m_bindings.size() - 1, +1);
        m_changed = true;
        QV::ControlActionRow& row = m_wrapper->actions[m_action];
        row.lastBinding[m_slot] = 0;
        row.lastValueKind[m_slot] = 0;
        return true;
    }
    // qv_Control_RemoveBinding: when the kind lists codes, every binding whose keys' codes are codes goes.
    bool Remove(const qvControlCodes& codes, int kind) {
        if (!Has(codes, kind)) return false;
        BuildWithCodes();
        const auto found = m_withCodes.find(KeyOf(codes));
        if (found == m_withCodes.end()) return false;
        bool removed = false;
        for (std::size_t b : found->second) {
            if (!m_alive[b]) continue;
            Note(b, -1);
            m_alive[b] = false;
            --m_aliveCount;
            removed = true;
        }
        found->second.clear();
        m_changed = m_changed || removed;
        return removed;
    }
    // Writes the list back when it changed; false when memory ran out (the slot keeps what it had).
    bool Commit() {
        if (!m_changed) return true;
        m_changed = false;
        Bindings kept;
        kept.reserve(static_cast<std::size_t>(m_aliveCount));
        for (std::size_t b = 0; b < m_bindings.size(); ++b) {
            if (m_alive[b]) kept.push_back(m_bindings[b]);
        }
        return m_wrapper->ReplaceSlotBindings(m_action, m_slot, kept);
    }

private:
    // The filters: -1 (every key) and the kinds.
    static bool IsFilter(int kind) { return kind >= -1 && kind < kQvControlKinds; }
    static std::string KeyOf(const qvControlCodes& codes) {
        return std::string(reinterpret_cast<const char*>(codes.data()), codes.size() * sizeof(std::int32_t));
    }
    static qvControlCodes ListedCodes(const std::vector<QV::ControlKey>& keys, int kind) {
        qvControlCodes codes;
        for (const QV::ControlKey& key : keys) {
            if (kind == -1 || KindOf(key) == kind) codes.push_back(CodeOf(key));
        }
        return codes;
    }
    std::unordered_map<std::string, int>& Listed(int kind) {
        const std::size_t table = static_cast<std::size_t>(kind + 1);
        if (!m_listedBuilt[table]) {
            m_listedBuilt[table] = true;
            for (std::size_t b = 0; b < m_bindings.size(); ++b) {
                if (!m_alive[b]) continue;
                const qvControlCodes codes = ListedCodes(m_bindings[b], kind);
                if (!codes.empty()) ++m_listed[table][KeyOf(codes)];
            }
        }
        return m_listed[table];
    }
    void BuildWithCodes() {
        if (m_withCodesBuilt) return;
        m_withCodesBuilt = true;
        for (std::size_t b = 0; b < m_bindings.size(); ++b) {
            if (m_alive[b]) m_withCodes[KeyOf(ListedCodes(m_bindings[b], -1))].push_back(b);
        }
    }
    // A binding joins (+1) or leaves (-1) the tables built so far.
    void Note(std::size_t binding, int change) {
        for (int kind = -1; kind < kQvControlKinds; ++kind) {
            const std::size_t table = static_cast<std::size_t>(kind + 1);
            if (!m_listedBuilt[table]) continue;
            const qvControlCodes codes = ListedCodes(m_bindings[binding], kind);
            if (!codes.empty()) m_listed[table][KeyOf(codes)] += change;
        }
        if (m_withCodesBuilt && change > 0) m_withCodes[KeyOf(ListedCodes(m_bindings[binding], -1))].push_back(binding);
    }

    QV::ControlWrapper* m_wrapper;
    int m_action;
    int m_slot;
    Bindings m_bindings;        // every binding the edit has seen, in order; the removed ones not alive
    std::vector<bool> m_alive;
    int m_aliveCount;
    bool m_changed = false;
    std::unordered_map<std::string, int> m_listed[kQvControlKinds + 1];  // by filter + 1
    bool m_listedBuilt[kQvControlKinds + 1] = {};
    std::unordered_map<std::string, std::vector<std::size_t>> m_withCodes;  // over all keys
    bool m_withCodesBuilt = false;
};

// ---- Reading a mapping file into one slot ----------------------------------------------------------------

// The end of the bytes (the script reader's own end test also stops at a header).
bool AtFileEnd(qvScript* script) {
    qv_Scripting_SkipWhitespace(script, false);
    return qv_Scripting_GetPosition(script) >= script->size;
}

// After the reader refused a line (one too long for its buffer): steps over it. False when the cursor
// cannot move on, which ends the reading.
bool SkipUnreadableLine(qvScript* script) {
    const std::int32_t before = qv_Scripting_GetPosition(script);
    if (AtFileEnd(script)) return false;
    qv_Log("mapping line too long to read in %s, skipped", script->name ? script->name : "text");
    qv_Scripting_SkipToNextLine(script, false);
    return qv_Scripting_GetPosition(script) != before;
}

// The next line, copied out of the shared line buffer; false at the end.
bool NextLine(qvScript* script, std::string* line) {
    while (!AtFileEnd(script)) {
        if (const char* read = qv_Scripting_ReadLine(script)) {
            *line = read;
            return true;
        }
        if (!SkipUnreadableLine(script)) return false;
    }
    return false;
}

// The lines of the section the cursor is in: at most 16 of at most 127 characters. A line starting "<",
// "[" or "}" ends it and stays for the next read; a 17th line ends it and is dropped.
std::vector<std::string> ReadSectionLines(qvScript* script) {
    std::vector<std::string> lines;
    std::string line;
    while (NextLine(script, &line)) {
        if (line[0] == '<' || line[0] == '[' || line[0] == '}') {
            qv_Scripting_SetPosition(script, script->line_start);
            break;
        }
        if (static_cast<int>(lines.size()) == kQvControlFileMaxLines) break;
        if (static_cast<int>(line.size()) > kQvControlFileMaxLine) {
            qv_Log("mapping line of more than %d characters skipped: %.40s...", kQvControlFileMaxLine, line.c_str());
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

// The first action of each name, letter case aside, looked up once per header: a file may hold a great many.
class ActionsByName {
public:
    explicit ActionsByName(const QV::ControlWrapper* wrapper) {
        for (int a = 0; wrapper->actionNames && a < wrapper->actionCount; ++a) {
            if (const char* name = wrapper->actionNames[a]) m_first.emplace(Lowered(name), a);
        }
    }
    // -1 when no action has the name.
    int Find(const std::string& name) const {
        const auto found = m_first.find(Lowered(name));
        return found == m_first.end() ? -1 : found->second;
    }

private:
    static std::string Lowered(std::string text) {
        qv_String_ToLower(text);
        return text;
    }
    std::unordered_map<std::string, int> m_first;
};

// Calls on_header(name) for every section header, with the cursor on the section's first line.
template <typename OnHeader>
void ForEachHeader(qvScript* script, OnHeader on_header) {
    qv_Scripting_Rewind(script);
    std::string line;
    while (NextLine(script, &line)) {
        if (line[0] != '[') continue;
        if (static_cast<int>(line.size()) > kQvControlFileMaxHeader) {
            qv_Log("mapping header of more than %d characters skipped: %.40s...", kQvControlFileMaxHeader, line.c_str());
            continue;
        }
        const std::size_t close = line.find(']');
        on_header(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }
}

// Calls on_section(action) for every header that names an action, with the cursor on its first line.
template <typename OnSection>
void ForEachSection(qvScript* script, OnSection on_section) {
    const ActionsByName actions(qv_GetControlWrapper());
    ForEachHeader(script, [&](const std::string& name) {
        const int action = actions.Find(name);
        if (action >= 0) on_section(action);
    });
}

// A line's codes (an unknown name gives -1) and its kind: the kind of the last name found, else 0.
void ParseLine(const std::string& line, qvControlCodes* codes, int* kind) {
    *kind = kQvControlKeyboard;
    for (const std::string& name : qv_Control_SplitKeyNames(line, kQvControlFileMaxNames)) {
        const qvKeyNameRow* row = qv_Control_GetKeyRow(qv_Control_FindKeyRow(name.c_str()));
        if (row) *kind = row->kind;
        codes->push_back(row ? row->code : -1);
    }
}

int ApplyFile(const char* path, int slot, bool add) {
    if (!path || !qv_Control_IsSlot(slot)) return kQvControlFileBadArgument;
    qvScript* script = qv_Scripting_Open(path);
    if (!script) return kQvControlFileCannotOpen;
    {
        // One edit per action the file names, written back when the file is done: a file may name one action
        // in thousands of sections.
        QV::ControlWrapper* wrapper = qv_GetControlWrapper();
        std::unordered_map<int, BindingEdit> edits;
        ForEachSection(script, [&](int action) {
            if (!wrapper->IsValidAction(action)) return;
            BindingEdit& edit = edits.try_emplace(action, wrapper, action, slot).first->second;
            for (const std::string& line : ReadSectionLines(script)) {
                qvControlCodes codes;
                int kind = 0;
                ParseLine(line, &codes, &kind);
                if (add) edit.Add(codes, kind);
                else edit.Remove(codes, kind);
            }
        });
    }
    qv_Scripting_Close(script);
    return kQvControlFileDone;
}

// The text of one binding line: the names of the keys of the kind (every key for -1) joined by ",", cut
// before the first name that would take it past 255 characters.
std::string BindingLine(const QV::ControlBinding& binding, int kind) {
    std::string line;
    for (int k = 0; k < binding.keyCount; ++k) {
        const qvKeyNameRow* row = qv_Control_GetKeyRow(binding.keys[k].row);
        if (!row || (kind != -1 && row->kind != kind)) continue;
        const std::size_t grown = line.size() + (line.empty() ? 0 : 1) + std::strlen(row->name);
        if (grown > static_cast<std::size_t>(kQvControlFileMaxWrittenLine)) break;
        if (!line.empty()) line += ',';
        line += row->name;
    }
    return line;
}

std::string MappingText(const QV::ControlWrapper* wrapper, int slot, int kind) {
    std::string text;
    for (int a = 0; a < wrapper->actionCount; ++a) {
        const char* name = wrapper->actionNames ? wrapper->actionNames[a] : nullptr;
        if (!name) continue;
        text += "\n[";
        text += name;
        text += "]\n";
        const QV::ControlActionRow& row = wrapper->actions[a];
        for (int b = 0; b < row.bindingCount[slot]; ++b) {
            const std::string line = BindingLine(row.bindings[slot][b], kind);
            if (line.empty()) continue;
            text += line;
            text += '\n';
        }
    }
    return text;
}

}  // namespace

// ---- Listing and testing ----------------------------------------------------------------------------------

int qv_Control_GetBindings(int action, int slot, int kind, std::vector<qvControlCodes>* out, std::vector<int>* kinds) {
    const QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!out || !ValidFor(wrapper, action, slot)) return kQvControlFileBadArgument;
    const QV::ControlActionRow& row = wrapper->actions[action];
    for (int b = 0; b < row.bindingCount[slot]; ++b) {
        const QV::ControlBinding& binding = row.bindings[slot][b];
        qvControlCodes codes = CodesOf(binding, kind);
        if (codes.empty()) continue;
        out->push_back(std::move(codes));
        if (kinds && kind == -1) {
            for (int k = 0; k < binding.keyCount; ++k) kinds->push_back(KindOf(binding.keys[k]));
        }
    }
    return 0;
}

int qv_Control_GetKeyboardBindings(int action, int slot, std::vector<qvControlCodes>* out) {
    return qv_Control_GetBindings(action, slot, kQvControlKeyboard, out);
}

int qv_Control_GetPadBindings(int action, int slot, std::vector<qvControlCodes>* out) {
    return qv_Control_GetBindings(action, slot, kQvControlPad, out);
}

int qv_Control_GetMouseBindings(int action, int slot, std::vector<qvControlCodes>* out) {
    const int axes = qv_Control_GetBindings(action, slot, kQvControlMouseAxis, out);
    if (axes != 0) return axes;
    return qv_Control_GetBindings(action, slot, kQvControlMouseButton, out);
}

bool qv_Control_HasBinding(int action, const qvControlCodes& codes, int slot, int kind) {
    std::vector<qvControlCodes> listed;
    if (qv_Control_GetBindings(action, slot, kind, &listed) != 0) return false;
    for (const qvControlCodes& candidate : listed) {
        if (candidate == codes) return true;
    }
    return false;
}

int qv_Control_GetBindingCount(int action, int slot) {
    const QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    return ValidFor(wrapper, action, slot) ? wrapper->actions[action].bindingCount[slot] : 0;
}

int qv_Control_GetBindingKeyCount(int binding, int action, int slot) {
    const QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!ValidFor(wrapper, action, slot)) return 0;
    const QV::ControlActionRow& row = wrapper->actions[action];
    if (binding < 0 || binding >= row.bindingCount[slot]) return 0;
    return row.bindings[slot][binding].keyCount;
}

const char* qv_Control_GetBindingKeyName(int binding, int action, int key, int slot) {
    const QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!ValidFor(wrapper, action, slot)) return nullptr;
    const QV::ControlActionRow& row = wrapper->actions[action];
    if (binding < 0 || binding >= row.bindingCount[slot]) return nullptr;
    const QV::ControlBinding& found = row.bindings[slot][binding];
    if (key < 0 || key >= found.keyCount) return nullptr;
    return qv_Control_GetKeyRowName(found.keys[key].row);
}

bool qv_Control_ActionHasBindings(int action) { return qv_Control_GetBindingCount(action, 0) > 0; }

// ---- Changing ----------------------------------------------------------------------------------------------

bool qv_Control_AddBinding(int action, const qvControlCodes& codes, int slot, int kind) {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!ValidFor(wrapper, action, slot)) return false;
    BindingEdit edit(wrapper, action, slot);
    return edit.Add(codes, kind) && edit.Commit();
}

bool qv_Control_RemoveBinding(int action, const qvControlCodes& codes, int slot, int kind) {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!ValidFor(wrapper, action, slot)) return false;
    BindingEdit edit(wrapper, action, slot);
    return edit.Remove(codes, kind) && edit.Commit();
}

void qv_Control_ClearBindings(int action, int slot, int kind) {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!ValidFor(wrapper, action, slot)) return;
    if (kind == -1) {
        const QV::ControlActionRow& row = wrapper->actions[action];
        int with_keys = 0;
        for (int b = 0; b < row.bindingCount[slot]; ++b) with_keys += row.bindings[slot][b].keyCount > 0 ? 1 : 0;
        wrapper->ReplaceSlotBindings(action, slot, Bindings(static_cast<std::size_t>(with_keys)));
        return;
    }
    // Each code list listed for the kind is removed in turn, as its own removal would.
    BindingEdit edit(wrapper, action, slot);
    for (const qvControlCodes& codes : edit.Listing(kind)) edit.Remove(codes, kind);
}

void qv_Control_ResetBindings(int action, int count, int slot) {
    if (count < 0) return;
    qv_GetControlWrapper()->ReplaceSlotBindings(action, slot, Bindings(static_cast<std::size_t>(count)));
}

bool qv_Control_SetBindingFromNames(int action, int index, int count, const char* const* names, int slot) {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (!ValidFor(wrapper, action, slot) || index < 0 || count < 0 || !names || !names[0]) return false;
    if (qvControlBindingHook hook = qv_Control_State().bindingHook) hook(action, index, names[0]);

    std::vector<QV::ControlKey> keys(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        if (!names[k] || !wrapper->ResolveKey(names[k], keys[static_cast<std::size_t>(k)])) return false;
    }
    QV::ControlActionRow& row = wrapper->actions[action];
    Bindings bindings = CopyOf(row, slot);
    if (static_cast<int>(bindings.size()) <= index) bindings.resize(static_cast<std::size_t>(index) + 1);
    bindings[static_cast<std::size_t>(index)] = std::move(keys);
    if (!wrapper->ReplaceSlotBindings(action, slot, bindings)) return false;
    row.lastBinding[slot] = 0;
    row.lastValueKind[slot] = 0;
    return true;
}

bool qv_Control_SetBindingFromName(int action, int index, const char* name, int slot) {
    const char* names[] = {name};
    return qv_Control_SetBindingFromNames(action, index, 1, names, slot);
}

void qv_Control_SetTranslation(int code, int channel, int slot) {
    if (code < 0 || code >= kQvControlMaxKeys) return;
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (slot == kQvSlotAny) {
        for (auto& table : wrapper->translation) table[code] = channel;
    } else if (qv_Control_IsSlot(slot)) {
        wrapper->translation[slot][code] = channel;
    }
}

bool qv_Control_AddKeyboardBinding(int action, const qvControlCodes& codes, int slot) {
    return qv_Control_AddBinding(action, codes, slot, kQvControlKeyboard);
}
bool qv_Control_RemoveKeyboardBinding(int action, const qvControlCodes& codes, int slot) {
    return qv_Control_RemoveBinding(action, codes, slot, kQvControlKeyboard);
}
bool qv_Control_HasKeyboardBinding(int action, const qvControlCodes& codes, int slot) {
    return qv_Control_HasBinding(action, codes, slot, kQvControlKeyboard);
}
void qv_Control_ClearKeyboardBindings(int action, int slot) { qv_Control_ClearBindings(action, slot, kQvControlKeyboard); }
bool qv_Control_AddPadBinding(int action, const qvControlCodes& codes, int slot) {
    return qv_Control_AddBinding(action, codes, slot, kQvControlPad);
}
bool qv_Control_RemovePadBinding(int action, const qvControlCodes& codes, int slot) {
    return qv_Control_RemoveBinding(action, codes, slot, kQvControlPad);
}
bool qv_Control_HasPadBinding(int action, const qvControlCodes& codes, int slot) {
    return qv_Control_HasBinding(action, codes, slot, kQvControlPad);
}
void qv_Control_ClearPadBindings(int action, int slot) { qv_Control_ClearBindings(action, slot, kQvControlPad); }

// ---- Mapping files -----------------------------------------------------------------------------------------

int qv_Control_ReadMappingHeaders(const char* path, std::vector<std::string>* names) {
    if (!path || !names) return kQvControlFileBadArgument;
    qvScript* script = qv_Scripting_Open(path);
    if (!script) return kQvControlFileCannotOpen;
    ForEachHeader(script, [&](const std::string& name) { names->push_back(name); });
    qv_Scripting_Close(script);
    return kQvControlFileDone;
}

int qv_Control_AddBindingsFromFile(const char* path, int slot) { return ApplyFile(path, slot, true); }
int qv_Control_RemoveBindingsInFile(const char* path, int slot) { return ApplyFile(path, slot, false); }

int qv_Control_ReplaceBindingsFromScript(qvScript* script, int slot) {
    if (!script || !qv_Control_IsSlot(slot)) return kQvControlFileBadArgument;
    // Its lines resolve as definitions do: a name the table does not know is fatal, and names the file.
    const QV::ControlWrapper::FileScope file(qv_GetControlWrapper(), script->name);
    ForEachSection(script, [&](int action) {
        const std::vector<std::string> lines = ReadSectionLines(script);
        qv_Control_ResetBindings(action, static_cast<int>(lines.size()), slot);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> names = qv_Control_SplitKeyNames(lines[i], kQvControlFileMaxNames);
            std::vector<const char*> pointers;
            for (const std::string& name : names) pointers.push_back(name.c_str());
            qv_Control_SetBindingFromNames(action, static_cast<int>(i), static_cast<int>(pointers.size()), pointers.data(), slot);
        }
    });
    return kQvControlFileDone;
}

int qv_Control_ReplaceBindingsFromFile(const char* path, int slot) {
    if (!path || !qv_Control_IsSlot(slot)) return kQvControlFileBadArgument;
    qvScript* script = qv_Scripting_Open(path);
    if (!script) return kQvControlFileCannotOpen;
    const int result = qv_Control_ReplaceBindingsFromScript(script, slot);
    qv_Scripting_Close(script);
    return result;
}

int qv_Control_WriteMappingFile(const char* path, int slot, int kind) {
    if (!path || !qv_Control_IsSlot(slot)) return kQvControlFileBadArgument;
    const std::string text = MappingText(qv_GetControlWrapper(), slot, kind);
    const std::string temporary = std::string(path) + ".tmp";
    qvFileHandle* handle = qv_FOpen(temporary.c_str(), "wb");
    if (!handle) {
        qv_Log("Could not write the mapping file %s", path);
        return kQvControlFileCannotOpen;
    }
    bool written = qv_FWrite(handle, text.data(), text.size()) == text.size();
    written = qv_FClose(handle) == 0 && written;
    written = written && qv_File_Replace(temporary.c_str(), path);
    if (!written) {
        qv_Remove(temporary.c_str());
        qv_Log("Could not write the mapping file %s", path);
        return kQvControlFileCannotOpen;
    }
    return kQvControlFileDone;
}
