// Content filter pattern sets.
#include "engine/content/context/qv_ContentFilter.h"

#include "engine/system/text/qv_Wildcard.h"

namespace {

std::string WithBackslashes(const char* pattern) {
    std::string stored = pattern ? pattern : "";
    for (char& c : stored) {
        if (c == '/') c = '\\';
    }
    return stored;
}

}  // namespace

namespace QV {

void ContentPatternSet::AddInclude(const char* pattern) { m_include.push_back(WithBackslashes(pattern)); }
void ContentPatternSet::AddExclude(const char* pattern) { m_exclude.push_back(WithBackslashes(pattern)); }

bool ContentPatternSet::Accepts(const char* text) const {
    if (!text) text = "";
    // Excludes are tested first, so one match rejects the text whatever the includes say.
    for (const std::string& pattern : m_exclude) {
        if (qv_WildcardMatch(pattern.c_str(), text)) return false;
    }
    // Without includes, everything not excluded passes; a single include turns the set into a list
    // of what is allowed.
    if (m_include.empty()) return true;
    for (const std::string& pattern : m_include) {
        if (qv_WildcardMatch(pattern.c_str(), text)) return true;
    }
    return false;
}

// Excluding "tmp\*" and including "*.mdl" gives "E:tmp\*;I:*.mdl;". An empty list leaves out its
// prefix too.
std::string ContentPatternSet::GetText() const {
    std::string text;
    if (!m_exclude.empty()) {
        text += "E:";
        for (const std::string& pattern : m_exclude) text += pattern + ";";
    }
    if (!m_include.empty()) {
        text += "I:";
        for (const std::string& pattern : m_include) text += pattern + ";";
    }
    return text;
}

void ContentPatternSet::Clear() {
    m_include.clear();
    m_exclude.clear();
}

std::string ContentFilter::GetText() const { return "D=" + m_folders.GetText() + "F=" + m_files.GetText(); }

}  // namespace QV
