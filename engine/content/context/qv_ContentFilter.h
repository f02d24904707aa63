// Content filters: which entries of a source a mount takes.
//
// A QV::ContentPatternSet holds an include list and an exclude list of wildcard patterns (qv_WildcardMatch:
// "*", "?", ";" alternatives, "~" negation), each stored with "/" turned into "\". A text is accepted
// when no exclude pattern matches it and, when there are include patterns, one of them does.
//
// A QV::ContentFilter tests an entry's folder against its folder set and the entry's name against its file
// set; an entry is mounted (and searched) only when both accept it. Its text form,
// "D=" + folder set text + "F=" + file set text, is part of a mount's identity, so two filters that
// differ make two mounts.
#pragma once

#include <string>
#include <vector>

namespace QV {

class ContentPatternSet {
public:
    void AddInclude(const char* pattern);
    void AddExclude(const char* pattern);
    bool Accepts(const char* text) const;
    // "E:" + each exclude pattern + ";", then "I:" + each include pattern + ";"; an empty list leaves its
    // part out (prefix included), so an empty set gives "".
    std::string GetText() const;
    void Clear();
    bool IsEmpty() const { return m_include.empty() && m_exclude.empty(); }

private:
    std::vector<std::string> m_include;
    std::vector<std::string> m_exclude;
};

class ContentFilter {
public:
    void AddFolderInclude(const char* pattern) { m_folders.AddInclude(pattern); }
    void AddFolderExclude(const char* pattern) { m_folders.AddExclude(pattern); }
    void AddFileInclude(const char* pattern) { m_files.AddInclude(pattern); }
    void AddFileExclude(const char* pattern) { m_files.AddExclude(pattern); }
    bool AcceptsFolder(const char* folder) const { return m_folders.Accepts(folder); }
    bool AcceptsFile(const char* name) const { return m_files.Accepts(name); }
    // "D=" + the folder set's text + "F=" + the file set's text.
    std::string GetText() const;

private:
    ContentPatternSet m_folders;
    ContentPatternSet m_files;
};

}  // namespace QV
