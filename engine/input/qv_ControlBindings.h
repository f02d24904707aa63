// qv_ControlBindings: reading and changing the bindings of one action on one device slot, and mapping
// files read into one slot or written from one.
//
// These operations see a binding as its code list: the raw codes of its keys, in order, as the key name
// table gives them for each key's row ("PC_A" is 30, "BUT_A" 24), not the keyboard channel a key record
// stores. A kind filter selects keys of one input kind (qvControlKind) or, with -1, all of them.
//
// A mapping file has the definitions format (qv_ControlWrapper.h). Read into one slot, a header of more
// than 256 characters (brackets included) or a line of more than 127 is logged and skipped; a section gives
// at most 16 lines (a 17th ends it and is dropped) and a line at most 15 names. A name the table does not
// know counts as the code -1 (for the keyboard kind the "ANY" row), never as an error. Lines for other
// platforms are not skipped here; their names are simply unknown.
//
// A written file lists every named action in index order as "\n[NAME]\n", then one line per binding of
// the slot with at least one key of the written kind: those keys' names joined by ",", at most 255
// characters (a name that would not fit whole ends the line). The file is written under a temporary name
// and moved over the old one only when complete, so a failed save leaves the old mapping as it was.
//
// Results of the file operations: 0 done, 20 the file cannot be opened (or written), 30 a bad argument
// (no path, or a slot above 15). Every free entry point makes the shared wrapper on first use. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct qvScript;

using qvControlCodes = std::vector<std::int32_t>;

inline constexpr int kQvControlFileDone = 0;
inline constexpr int kQvControlFileCannotOpen = 20;
inline constexpr int kQvControlFileBadArgument = 30;
// What a slot reader takes of a mapping file.
inline constexpr int kQvControlFileMaxHeader = 256;  // characters, brackets included
inline constexpr int kQvControlFileMaxLine = 127;
inline constexpr int kQvControlFileMaxLines = 16;
inline constexpr int kQvControlFileMaxNames = 15;
// The longest binding line the writer makes.
inline constexpr int kQvControlFileMaxWrittenLine = 255;
// The most keys a binding added from codes may have.
inline constexpr int kQvControlMaxBindingCodes = 16;

// ---- Listing and testing ----------------------------------------------------------------------------------
// Appends, for each binding of the action on the slot in order, the code list of its keys of the kind (all
// keys for -1) when that list is not empty; with the filter -1 and kinds given, also appends the kind of
// every key (one entry per key). 0, or 30 for a slot outside 0-15 or an action outside the table.
int qv_Control_GetBindings(int action, int slot, int kind, std::vector<qvControlCodes>* out,
                           std::vector<int>* kinds = nullptr);
int qv_Control_GetKeyboardBindings(int action, int slot, std::vector<qvControlCodes>* out);
int qv_Control_GetPadBindings(int action, int slot, std::vector<qvControlCodes>* out);
// The mouse axes first, then the mouse buttons; the first result other than 0.
int qv_Control_GetMouseBindings(int action, int slot, std::vector<qvControlCodes>* out);
// One of the code lists listed for the kind equals codes (same codes in the same order).
bool qv_Control_HasBinding(int action, const qvControlCodes& codes, int slot, int kind);
// Counts and names; 0 or null for an action outside the table, a slot outside 0-15, or an index not
// below its count.
int qv_Control_GetBindingCount(int action, int slot);
int qv_Control_GetBindingKeyCount(int binding, int action, int slot);
const char* qv_Control_GetBindingKeyName(int binding, int action, int key, int slot);
// The action has at least one binding on slot 0.
bool qv_Control_ActionHasBindings(int action);

// ---- Changing ----------------------------------------------------------------------------------------------
// Appends a binding of the rows of the kind with these codes; false when it is there already, when a code
// has no row of the kind, or for more than 16 codes.
bool qv_Control_AddBinding(int action, const qvControlCodes& codes, int slot, int kind);
// Removes every binding whose code list over all its keys equals codes (the others keep their order);
// false unless the binding is listed for the kind and one was removed.
bool qv_Control_RemoveBinding(int action, const qvControlCodes& codes, int slot, int kind);
// Kind -1: every binding with keys becomes empty (it never matches; the count stays). Another kind: each
// binding made only of keys of that kind goes; one that mixes kinds stays.
void qv_Control_ClearBindings(int action, int slot, int kind);
// The action gets count empty bindings on the slot, and nothing else.
void qv_Control_ResetBindings(int action, int count, int slot);
// Binding index of the action on the slot becomes the keys named (the binding hook hears of it first);
// the slot's binding count grows to index + 1 when needed, with empty bindings. Refused (false) for an
// action outside the table, a negative index or count, no names, a slot outside 0-15, or a name that does
// not resolve.
bool qv_Control_SetBindingFromNames(int action, int index, int count, const char* const* names, int slot);
bool qv_Control_SetBindingFromName(int action, int index, const char* name, int slot);
// The slot's channel for a key code (0-127); slot -1 sets it on every slot, other slots are ignored.
void qv_Control_SetTranslation(int code, int channel, int slot);

// Fixed-kind forms: the keyboard (kind 0) and the pads (kind 1).
bool qv_Control_AddKeyboardBinding(int action, const qvControlCodes& codes, int slot);
bool qv_Control_RemoveKeyboardBinding(int action, const qvControlCodes& codes, int slot);
bool qv_Control_HasKeyboardBinding(int action, const qvControlCodes& codes, int slot);
void qv_Control_ClearKeyboardBindings(int action, int slot);
bool qv_Control_AddPadBinding(int action, const qvControlCodes& codes, int slot);
bool qv_Control_RemovePadBinding(int action, const qvControlCodes& codes, int slot);
bool qv_Control_HasPadBinding(int action, const qvControlCodes& codes, int slot);
void qv_Control_ClearPadBindings(int action, int slot);

// ---- Mapping files -----------------------------------------------------------------------------------------
// Appends the name of every section header of the file, in file order (a header of more than 256
// characters is logged and skipped). 0, 30 without a path or output, 20 when the file cannot be opened.
int qv_Control_ReadMappingHeaders(const char* path, std::vector<std::string>* names);
// Adds (removes) each line of the file's sections to (from) the bindings of the first action of that name.
int qv_Control_AddBindingsFromFile(const char* path, int slot);
int qv_Control_RemoveBindingsInFile(const char* path, int slot);
// Each section's lines become all the bindings of the first action of that name on the slot; their names
// resolve as the definitions' do (an unknown one is the fatal error, naming the file). The script form
// leaves the script open (and its cursor at the end).
int qv_Control_ReplaceBindingsFromFile(const char* path, int slot);
int qv_Control_ReplaceBindingsFromScript(qvScript* script, int slot);
// Writes the slot's bindings: kind -1 writes every key. 0, 30, or 20 when the file cannot be written
// (the old file then stays as it was).
int qv_Control_WriteMappingFile(const char* path, int slot, int kind = -1);
