// The string table's variants of a tag by platform and control scheme, and parenthesised notes.
#include "engine/system/locale/qv_StringTable.h"

#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_WStringPool.h"

namespace {

// Derives variant tags by adding a platform prefix or a control suffix, then fetches their texts
// through the ordinary tag lookup. The Make methods only build the tag, while the Get methods also
// read its text, so a variant that no bank holds comes back as its placeholder with a result of
// true. The file also answers queries over all the banks and cuts parenthesised notes out of a
// text. Nothing here writes to the banks.
constexpr const char* kPlatformPrefix = "PLATPC_";
// The control kinds with a suffix of their own; every other kind is keyboard and mouse.
constexpr int kControlKindController = 1;
constexpr int kControlKindTouchscreen = 5;

const char* ControlSuffix(int kind) {
    if (kind == kControlKindController) return "_CONTROLLER";
    if (kind == kControlKindTouchscreen) return "_TOUCHSCREEN";
    return "_KEYBMOUSE";
}

constexpr char16_t kOpen = u'(';
constexpr char16_t kClose = u')';
constexpr char16_t kFullWidthOpen = u'\uFF08';
constexpr char16_t kFullWidthClose = u'\uFF09';

// The next opening (or closing) parenthesis from a position: the plain one, or the full-width one when the
// rest of the text has no plain one.
std::size_t FindEither(const std::u16string& text, std::size_t from, char16_t plain, char16_t full_width) {
    const std::size_t found = text.find(plain, from);
    return found != std::u16string::npos ? found : text.find(full_width, from);
}

}  // namespace

namespace QV {

// Upper-cases a copy, so "jump" finds "JUMP" and the caller's text stays as it was. The platform
// filter is not applied to the query.
bool StringTable::HasTag(const char16_t* tag) const {
    if (!tag) return false;
    std::u16string key(tag);
    qv_WString_ToUpper(key);
    return AnyBankHolds(key);
}

bool StringTable::HasTag(const char* tag) const {
    if (!tag) return false;
    const std::u16string wide = qv_CStrToWString(tag);
    return HasTag(wide.c_str());
}

// The copy stays usable after a bank is cleared, unlike the reference that GetString returns.
std::u16string* StringTable::GetStringCopy(const char* tag) { return qv_WString_NewCopy(GetStringFromLocTag(tag)); }

// Appends without emptying out first. A tag held by two banks is listed twice, and GetTagCount
// counts it twice as well.
int StringTable::ListTags(std::vector<std::string>& out) const {
    for (const Bank& bank : m_banks) {
        for (const Bank::value_type& entry : bank) out.push_back(qv_WStringToString(entry.first));
    }
    return kBankCount;
}

int StringTable::GetTagCount() const {
    std::size_t count = 0;
    for (const Bank& bank : m_banks) count += bank.size();
    return static_cast<int>(count);
}

bool StringTable::MakePlatformTag(const char* tag, bool only_if_missing, std::string* out) const {
    // The existence test is on the plain tag, not the prefixed one: with only_if_missing, a known
    // "TITLE" is refused even if "PLATPC_TITLE" is absent.
    if (!tag || !out || (only_if_missing && HasTag(tag))) return false;
    *out = std::string(kPlatformPrefix) + tag;
    return true;
}

bool StringTable::GetPlatformString(const char* tag, bool only_if_missing, std::u16string* out) {
    std::string platform_tag;
    // Building into a local string leaves out untouched when the tag is refused.
    if (!out || !MakePlatformTag(tag, only_if_missing, &platform_tag)) return false;
    *out = GetStringFromLocTag(platform_tag.c_str());
    return true;
}

// "JUMP" with kind 5 gives "JUMP_TOUCHSCREEN"; kind 0 gives "JUMP_KEYBMOUSE".
bool StringTable::MakeControlTag(const char* tag, bool only_if_missing, int kind, std::string* out) const {
    if (!tag || !out || (only_if_missing && HasTag(tag))) return false;
    *out = std::string(tag) + ControlSuffix(kind);
    return true;
}

// Neither tests for the plain tag nor falls back to it when the variant is missing.
bool StringTable::GetControlSpecificString(const char* tag, int kind, std::u16string* out) {
    if (!out || !tag || tag[0] == '\0') return false;
    const std::string variant = std::string(tag) + ControlSuffix(kind);
    *out = GetStringFromLocTag(variant.c_str());
    return true;
}

void StringTable::StripParentheses(std::u16string& text) {
    std::size_t open = FindEither(text, 0, kOpen, kFullWidthOpen);
    while (open != std::u16string::npos) {
        const std::size_t close = FindEither(text, open, kClose, kFullWidthClose);
        if (close == std::u16string::npos) {
            text.erase(open);
            return;
        }
        // In "Press (A) now" open is 6 and close is 8, so three characters go and both surrounding
        // blanks stay.
        text.erase(open, close - open + 1);
        // The search resumes at open because the text after the removed part has moved down to
        // that position.
        open = FindEither(text, open, kOpen, kFullWidthOpen);
    }
}

}  // namespace QV
