// qv_VFXModules: how the names of effect scripts become Lua module names and definition keys, and the
// three name tables the scripts use (blend modes, emitter shapes, parameter modes).
//
// Every definition the effects play is a Lua module under "effects.": its kind gives the module prefix
// ("effects.components." for component behaviours, ...) and the content folder key its script file is
// found under. A definition's key is the CRC-32 (from 0) of its lower-case dotted module name, 0 for
// the empty name. Module names come from scripts and lump files: they are only hashed and handed to the
// Lua context's require, which finds the file through the content system; nothing here opens a path.
//
// The name tables map text to an integer. They are filled once (qv_VFX_InitScriptNames) and live for the
// process; a look-up of a text the table lacks adds it with the value 0 (so a misspelt blend mode reads
// as "normal" and later look-ups agree), and a look-up by value walks the table in its own order and
// answers "invalid" when no entry has the value.
//
// Threads: the tables are guarded by one mutex (scripts may run on the game-update job); the other
// functions keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

class IStack;

// The module kinds; the kind indexes the prefix and folder-key tables.
enum qvVFXModuleKind : int {
    kQvVFXModuleEffect = 0,
    kQvVFXModuleComponent = 1,
    kQvVFXModuleAttractor = 2,
    kQvVFXModuleModifiers = 3,
    kQvVFXModuleTendril = 4,
    kQvVFXModuleShrubbery = 5,
    kQvVFXModuleGlobals = 6,
};
inline constexpr int kQvVFXModuleKindCount = 7;

// A definition's blend description, with the values of the Direct3D 11 blend enumerations (factors: ZERO 1,
// ONE 2, SRC_COLOR 3, INV_SRC_COLOR 4, SRC_ALPHA 5, INV_SRC_ALPHA 6; operations: ADD 1, REV_SUBTRACT 3),
// which the render device takes as plain numbers.
struct qvVFXBlendDescription {
    std::uint32_t colourSource = 0;
    std::uint32_t colourDestination = 0;
    std::uint32_t colourOperation = 0;
    std::uint32_t alphaSource = 0;
    std::uint32_t alphaDestination = 0;
    std::uint32_t alphaOperation = 0;
};

// A value that names a definition: nothing, its key, or its name.
using qvVFXKeyVariant = std::variant<std::monostate, std::uint32_t, std::string>;

// Fills the prefix and folder-key tables and, while they are empty, the three name tables.
void qv_VFX_InitScriptNames();
// The module prefix ("effects.components.") and content folder key ("#VFX_COMPONENTS", "" for kinds
// without one) of a kind; "" for a kind out of range.
const char* qv_VFX_ModulePrefix(int kind);
const char* qv_VFX_ModuleFolderKey(int kind);

// The module name of a script name: the name unchanged when it is empty or already a module name (more
// than 8 characters with '.' at index 7); otherwise its folders (up to the last backslash) and extension
// removed, lower-cased and prefixed with the kind's prefix.
void qv_VFX_ModuleName(const char* name, int kind, std::string& out);
// The module path of a script name found as a content file: a name with '.' among its first eight
// characters is used unchanged; otherwise the file "<name>.LOL" under the folder key, made relative to
// the data folder, without extension, '\' turned into '.' and lower-cased; the name itself when no file
// is found.
void qv_VFX_ResolveScriptPath(const char* name, const char* folderKey, std::string& out);
void qv_VFX_ResolveAttractorPath(const char* name, std::string& out);
void qv_VFX_ResolveComponentPath(const char* name, std::string& out);
void qv_VFX_ResolveEffectPath(const char* name, std::string& out);
// The key of qv_VFX_ModuleName(name, kind); 0 for an empty module name.
std::uint32_t qv_VFX_ModuleKey(const char* name, int kind);
// The key of an effect name (kind 0).
std::uint32_t qv_VFX_EffectKey(const char* name);
// The key a variant names: its number, the key of its text, else 0.
std::uint32_t qv_VFX_VariantKey(const qvVFXKeyVariant& variant);

// The name tables: text -> value (an unknown text is added with 0), value -> text ("invalid" when none).
int qv_VFX_BlendModeFromName(const char* text);
// The blend mode of a text without adding it: 0 ("normal") for a text the table lacks. Scripts use it, so
// that what they misspell does not grow the table the runtime reads from other threads.
int qv_VFX_FindBlendMode(const char* text);
int qv_VFX_EmitterShapeFromName(const char* text);
int qv_VFX_ParameterModeFromName(const char* text);
// The modifier type ("default" 0, "bias" 1, "override" 2) of a text without adding it: 0 for any other.
int qv_VFX_FindParameterMode(const char* text);
const char* qv_VFX_BlendModeName(int value);
const char* qv_VFX_EmitterShapeName(int value);
const char* qv_VFX_ParameterModeName(int value);

// Fills the blend description of a blend mode; mode 9 ("none") and values without one leave it unchanged.
void qv_VFX_GetBlendDescription(int mode, qvVFXBlendDescription& out);
