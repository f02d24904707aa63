// The effects' module names, keys and name tables.
#include "engine/graphics/effects/qv_VFXModules.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "engine/content/front/qv_Content.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/locks/qv_Mutex.h"

namespace {

// A module name begins with "effects." (8 characters): anything longer with its '.' at index 7 is taken
// as one already.
constexpr std::size_t kModulePrefixLength = 8;

// Indexed by qvVFXModuleKind, like kFolderKeys below: a new kind needs its entry at the same place
// in both arrays, and a new count.
constexpr const char* kModulePrefixes[kQvVFXModuleKindCount] = {
    "effects.",          "effects.components.", "effects.attractors.", "effects.modifiers.",
    "effects.tendrils.", "effects.shrubbery.",  "effects.globals.",
};
constexpr const char* kFolderKeys[kQvVFXModuleKindCount] = {
    "#VFX_EFFECTS", "#VFX_COMPONENTS", "#VFX_ATTRACTORS", "#VFX_MODIFIERS", "", "", "#GLOBAL_PROPERTIES",
};

// One name table: entries in the order they were added (the initial ones first), so that a look-up by
// value finds the initial entry of that value before any text added later.
class NameTable {
public:
    // The emptiness test and the fill share one lock, so concurrent first calls add the entries
    // once. Filling has to come before FromName: an unknown text added to an empty table makes it
    // non-empty, and this then returns without adding anything.
    void FillOnce(std::initializer_list<std::pair<const char*, int>> entries) {
        qvLockGuard hold(m_lock);
        if (!m_entries.empty()) return;
        for (const auto& [text, value] : entries) m_entries.emplace_back(text, value);
    }
    // Search and append happen under one hold of the lock, so two threads asking for the same new
    // text cannot both add it. Each distinct unknown text stays as an entry for good; null counts
    // as the empty text.
    int FromName(const char* text) {
        const std::string wanted = text ? text : "";
        qvLockGuard hold(m_lock);
        for (const auto& [name, value] : m_entries)
            if (name == wanted) return value;
        m_entries.emplace_back(wanted, 0);
        return 0;
    }
    // The value of a text, 0 for one the table lacks; nothing is added.
    int Find(const char* text) {
        const std::string wanted = text ? text : "";
        qvLockGuard hold(m_lock);
        for (const auto& [name, value] : m_entries)
            if (name == wanted) return value;
        return 0;
    }
    // The text stays valid for the process: entries are never removed, and a deque keeps its elements
    // where they are when it grows.
    const char* Name(int value) {
        qvLockGuard hold(m_lock);
        for (const auto& [name, entry_value] : m_entries)
            if (entry_value == value) return name.c_str();
        return "invalid";
    }

private:
    // Each table has its own lock, so look-ups in different tables do not wait for each other.
    qvMutex m_lock;
    std::deque<std::pair<std::string, int>> m_entries QV_GUARDED_BY(m_lock);
};

// The function-local static is built on first use, under the language's thread-safe
// initialisation, so callers do not depend on the order in which globals are constructed.
NameTable& BlendModes() {
    static NameTable table;
    return table;
}
NameTable& EmitterShapes() {
    static NameTable table;
    return table;
}
NameTable& ParameterModes() {
    static NameTable table;
    return table;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values other than EOF,
// which a plain char above 127 can give.
void LowerInPlace(std::string& text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsModuleName(const std::string& name) { return name.size() > kModulePrefixLength && name[7] == '.'; }

// Direct3D 11 blend values (see the header).
enum : std::uint32_t {
    kZero = 1,
    kOne = 2,
    kSrcColour = 3,
    kInvSrcColour = 4,
    kSrcAlpha = 5,
    kInvSrcAlpha = 6,
    // Operations are numbered apart from the factors: kAdd shares 1 with kZero and kRevSubtract
    // shares 3 with kSrcColour, so only the argument's position tells them apart.
    kAdd = 1,
    kRevSubtract = 3,
};

}  // namespace

// Can be called repeatedly: tables that hold entries are left as they are, including texts added
// since.
void qv_VFX_InitScriptNames() {
    BlendModes().FillOnce({{"normal", 0},
                           {"additive", 1},
                           {"modulate", 2},
                           {"subtractive", 3},
                           {"shadowmap", 4},
                           {"specularmap", 5},
                           {"modulatex2", 6},
                           {"vertexalpha", 7},
                           {"envmapmask", 8},
                           {"none", 9}});
    EmitterShapes().FillOnce(
        {{"point", 0}, {"cuboid", 1}, {"hollow cuboid", 2}, {"sphere", 3}, {"ring", 4}, {"mesh", 5}});
    ParameterModes().FillOnce({{"default", 0}, {"bias", 1}, {"override", 2}});
}

const char* qv_VFX_ModulePrefix(int kind) {
    return kind >= 0 && kind < kQvVFXModuleKindCount ? kModulePrefixes[kind] : "";
}

const char* qv_VFX_ModuleFolderKey(int kind) {
    return kind >= 0 && kind < kQvVFXModuleKindCount ? kFolderKeys[kind] : "";
}

// For kind 1, "Fire\Big_Smoke.LOL" becomes "Big_Smoke.LOL", "Big_Smoke", "big_smoke" and finally
// "effects.components.big_smoke". The prefix goes on last, so that its own dots are not there when
// the extension is cut. A kind out of range adds no prefix.
void qv_VFX_ModuleName(const char* name, int kind, std::string& out) {
    out = name ? name : "";
    if (out.empty() || IsModuleName(out)) return;
    const std::size_t slash = out.find_last_of('\\');
    if (slash != std::string::npos) out.erase(0, slash + 1);
    qv_Path_StripExtensionString(out, nullptr);
    LowerInPlace(out);
    out.insert(0, qv_VFX_ModulePrefix(kind));
}

void qv_VFX_ResolveScriptPath(const char* name, const char* folderKey, std::string& out) {
    const std::string text = name ? name : "";
    // The minimum keeps memchr inside a text shorter than eight characters. Both "effects.fire"
    // (dot at index 7) and "fire.lol" (index 4) leave here unchanged, without a file search.
    if (!text.empty() && std::memchr(text.data(), '.', std::min(text.size(), kModulePrefixLength))) {
        out = text;
        return;
    }
    static const char* const kScriptExtensions[] = {"LOL", ""};
    std::string found;
    // Without a file the caller gets its text back as given, with neither case nor separators
    // changed.
    if (text.empty() ||
        !qv_Content_FindFileConfined(folderKey ? folderKey : "", kScriptExtensions, text, found, false, nullptr)) {
        out = text;
        return;
    }
    qv_Content_StripFolder("#DATA", found);
    // The extension goes while separators still set folders apart; once they are dots, its own dot
    // would look like theirs. "effects\components\Smoke.LOL" ends as "effects.components.smoke".
    qv_Path_StripExtensionString(found, nullptr);
    for (char& c : found)
        if (c == '\\' || c == '/') c = '.';
    LowerInPlace(found);
    out = found;
}

void qv_VFX_ResolveAttractorPath(const char* name, std::string& out) {
    qv_VFX_ResolveScriptPath(name, "#VFX_ATTRACTORS", out);
}
void qv_VFX_ResolveComponentPath(const char* name, std::string& out) {
    qv_VFX_ResolveScriptPath(name, "#VFX_COMPONENTS", out);
}
void qv_VFX_ResolveEffectPath(const char* name, std::string& out) {
    qv_VFX_ResolveScriptPath(name, "#VFX_EFFECTS", out);
}

// The prefix is part of the hashed text, so one short name has a different key per kind: "smoke"
// is hashed as "effects.smoke" for kind 0 and as "effects.components.smoke" for kind 1.
std::uint32_t qv_VFX_ModuleKey(const char* name, int kind) {
    std::string module;
    qv_VFX_ModuleName(name, kind, module);
    return qv_String_Crc32OrZero(module.c_str());
}

std::uint32_t qv_VFX_EffectKey(const char* name) { return qv_VFX_ModuleKey(name, kQvVFXModuleEffect); }

std::uint32_t qv_VFX_VariantKey(const qvVFXKeyVariant& variant) {
    if (const auto* key = std::get_if<std::uint32_t>(&variant)) return *key;
    // The text is hashed as it stands, without prefix or lower-casing, so it matches a
    // qv_VFX_ModuleKey result only when it already is the full module name.
    if (const auto* text = std::get_if<std::string>(&variant)) return qv_String_Crc32OrZero(text->c_str());
    return 0;
}

int qv_VFX_BlendModeFromName(const char* text) { return BlendModes().FromName(text); }
int qv_VFX_FindBlendMode(const char* text) { return BlendModes().Find(text); }
int qv_VFX_EmitterShapeFromName(const char* text) { return EmitterShapes().FromName(text); }
int qv_VFX_ParameterModeFromName(const char* text) { return ParameterModes().FromName(text); }
int qv_VFX_FindParameterMode(const char* text) {
    // Filling here lets this look-up work before any other initialisation; later calls find the
    // tables filled.
    qv_VFX_InitScriptNames();
    return ParameterModes().Find(text);
}
const char* qv_VFX_BlendModeName(int value) { return BlendModes().Name(value); }
const char* qv_VFX_EmitterShapeName(int value) { return EmitterShapes().Name(value); }
const char* qv_VFX_ParameterModeName(int value) {
    qv_VFX_InitScriptNames();
    return ParameterModes().Name(value);
}

void qv_VFX_GetBlendDescription(int mode, qvVFXBlendDescription& out) {
    // Arguments run colour source, destination, operation, then the same for alpha. The examples
    // below use source colour 0.8, source alpha 0.25 and destination colour 0.4.
    auto set = [&out](std::uint32_t cs, std::uint32_t cd, std::uint32_t co, std::uint32_t as, std::uint32_t ad,
                      std::uint32_t ao) { out = {cs, cd, co, as, ad, ao}; };
    switch (mode) {
        // Weighted mix: 0.8 x 0.25 + 0.4 x 0.75 = 0.5.
        case 0:
            set(kSrcAlpha, kInvSrcAlpha, kAdd, kSrcAlpha, kInvSrcAlpha, kAdd);
            break;
        // The destination keeps its full weight: 0.8 x 0.25 + 0.4 = 0.6.
        case 1:
            set(kSrcAlpha, kOne, kAdd, kSrcAlpha, kOne, kAdd);
            break;
        case 2:
        // The source only scales what is already there: 0.4 x 0.8 = 0.32.
        case 6:
            set(kZero, kSrcColour, kAdd, kZero, kSrcAlpha, kAdd);
            break;
        // The reversed operation takes the weighted source from the destination: 0.4 - 0.8 x 0.25
        // = 0.2. Alpha is instead multiplied, destination by source.
        case 3:
            set(kSrcAlpha, kOne, kRevSubtract, kZero, kSrcAlpha, kAdd);
            break;
        case 4:
            set(kZero, kInvSrcColour, kAdd, kZero, kInvSrcColour, kAdd);
            break;
        case 5:
        // A plain sum in which source alpha does not weight the colour: 0.8 + 0.4 = 1.2 before the
        // target's format limits it.
        case 8:
            set(kOne, kOne, kAdd, kOne, kOne, kAdd);
            break;
        // The mix of mode 0 with its weights exchanged, so a higher source alpha shows more of the
        // destination: 0.8 x 0.75 + 0.4 x 0.25 = 0.7.
        case 7:
            set(kInvSrcAlpha, kSrcAlpha, kAdd, kInvSrcAlpha, kSrcAlpha, kAdd);
            break;
        default:
            break;  // 9 "none" and anything else: unchanged
    }
}
