// The command line: option text into the store's option map.
//
// Syntax: a minus sign, blanks allowed after it, a name (up to a blank, "=" or the end), then optionally
// blanks, "=" and blanks, and a value: a double-quoted text (to the next quote or the end, no escapes)
// or a word (to the next blank). A "-" where the value would start is not a value: it begins the next
// option, and this one gets the empty value. Text between options is skipped one character at a time,
// so a "-" inside a stray word begins an option too ("my-games -x" gives "games" and "x").
#include "game/core/CConfig.h"

#include <string_view>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Advances p over blanks.
void SkipBlanks(std::string_view text, std::size_t& p) {
    while (p < text.size() && IsBlank(text[p])) ++p;
}

// Reads one option at p (which stands on its "-"); leaves p on the character that ended it.
void ReadOption(std::string_view text, std::size_t& p, std::string& name, std::string& value) {
    ++p;
    SkipBlanks(text, p);
    const std::size_t name_start = p;
    while (p < text.size() && !IsBlank(text[p]) && text[p] != '=') ++p;
    name.assign(text.substr(name_start, p - name_start));
    SkipBlanks(text, p);
    if (p < text.size() && text[p] == '=') {
        ++p;
        SkipBlanks(text, p);
    }
    value.clear();
    if (p >= text.size() || text[p] == '-') return;
    if (text[p] == '"') {
        const std::size_t value_start = ++p;
        while (p < text.size() && text[p] != '"') ++p;
        value.assign(text.substr(value_start, p - value_start));
        return;
    }
    const std::size_t value_start = p;
    while (p < text.size() && !IsBlank(text[p])) ++p;
    value.assign(text.substr(value_start, p - value_start));
}

}  // namespace

void CConfig::ParseCommandLine(const char* text, bool overwrite) {
    if (!text) return;
    const std::string copy(text);
    const std::string_view view(copy);
    std::string name;
    std::string value;
    std::size_t p = 0;
    for (;;) {
        SkipBlanks(view, p);
        if (p >= view.size()) return;
        if (view[p] == '-') {
            ReadOption(view, p, name, value);
            if (!name.empty()) {
                if (overwrite) m_options[name] = value;
                else m_options.emplace(name, value);
            }
        }
        // The closing quote, the blank that ended a value, or one character of stray text.
        if (p < view.size() && view[p] != '-') ++p;
    }
}
