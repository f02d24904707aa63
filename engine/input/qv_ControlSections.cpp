#include "engine/input/qv_ControlSections.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_StringCase.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Binding lines for other platforms.
constexpr const char* kOtherPlatformPrefixes[] = {"XB1_", "PS4_", "IOS_", "ANDROID_"};

bool IsOtherPlatformLine(const char* line) {
    for (const char* prefix : kOtherPlatformPrefixes) {
        if (strncasecmp(line, prefix, std::strlen(prefix)) == 0) return true;
    }
    return false;
}

std::uint8_t Lowered(std::uint8_t byte) { return static_cast<std::uint8_t>(std::tolower(byte)); }

// The names as a tree of their reversed, lower-cased bytes: a walk backwards from a "]" meets every name that
// ends just before it.
class ReversedNames {
public:
    static constexpr int kRoot = 0;

    // The name's number: the same for names that differ only in letter case.
    int Add(std::string name) {
        qv_String_ToLower(name);
        int node = kRoot;
        for (auto byte = name.rbegin(); byte != name.rend(); ++byte) {
            const auto [edge, added] = m_next.emplace(Edge(node, static_cast<std::uint8_t>(*byte)), static_cast<int>(m_nameAt.size()));
            if (added) m_nameAt.push_back(-1);
            node = edge->second;
        }
        if (m_nameAt[static_cast<std::size_t>(node)] < 0) m_nameAt[static_cast<std::size_t>(node)] = m_names++;
        return m_nameAt[static_cast<std::size_t>(node)];
    }
    int Names() const { return m_names; }
    // One byte further back (lower-cased already); -1 when no name goes on with it.
    int Next(int node, std::uint8_t byte) const {
        const auto found = m_next.find(Edge(node, byte));
        return found == m_next.end() ? -1 : found->second;
    }
    // The name that starts at the node, -1 when none.
    int NameAt(int node) const { return m_nameAt[static_cast<std::size_t>(node)]; }

private:
    static std::uint64_t Edge(int node, std::uint8_t byte) { return static_cast<std::uint64_t>(node) << 8 | byte; }

    std::unordered_map<std::uint64_t, int> m_next;
    std::vector<int> m_nameAt = std::vector<int>(1, -1);  // the root alone
    int m_names = 0;
};

// A plain copy of an enciphered script (deciphered front to back, the keystream's cheap direction); null
// when there is no memory for it.
qvScript* PlainCopy(qvScript* script) {
    std::string bytes(static_cast<std::size_t>(script->size), '\0');
    qv_Scripting_Rewind(script);
    for (std::int32_t i = 0; i < script->size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(qv_Scripting_ByteAt(script, i));
    return qv_Scripting_FromString(bytes);
}

}  // namespace

namespace QV {

ControlSections::ControlSections(qvScript* script, const char* const* names, int count) : m_script(script) {
    QV_ASSERT_MSG(script, "ControlSections needs its script");
    if (script->flags & kQvScriptFlag_Enciphered) {
        m_plain = PlainCopy(script);
        ++m_work.scans;
        if (m_plain) m_script = m_plain;
    }
    std::vector<std::int32_t> lengths;
    const std::vector<std::int32_t> headers = FindHeaders(names, count, &lengths);
    m_sectionOf.assign(static_cast<std::size_t>(count), -1);
    for (int action = 0; action < count; ++action) {
        const std::int32_t header = headers[static_cast<std::size_t>(action)];
        if (header >= 0) m_sectionOf[static_cast<std::size_t>(action)] = SectionAt(header, lengths[static_cast<std::size_t>(action)]);
    }
    // Each section's first line read now, so that a reading that reaches its second line finds it.
    for (int section = 0; section < static_cast<int>(m_sections.size()); ++section) {
        ReadNext(section);
        const Section& read = m_sections[static_cast<std::size_t>(section)];
        if (!read.ended && read.joined < 0) m_readFrom.emplace(read.cursor, std::make_pair(section, static_cast<int>(read.lines.size())));
    }
}

ControlSections::~ControlSections() {
    if (m_plain) qv_Scripting_Close(m_plain);
}

// Where each action's header starts (-1 for none), and each header's length with its brackets.
std::vector<std::int32_t> ControlSections::FindHeaders(const char* const* names, int count, std::vector<std::int32_t>* lengths) {
    QV_ASSERT_MSG(lengths, "FindHeaders needs its lengths");
    std::vector<std::int32_t> headers(static_cast<std::size_t>(count), -1);
    lengths->assign(static_cast<std::size_t>(count), 0);
    ReversedNames tree;
    std::vector<int> name_of(static_cast<std::size_t>(count), -1);
    for (int action = 0; action < count; ++action) {
        const std::string name = names[action] ? names[action] : "";
        (*lengths)[static_cast<std::size_t>(action)] = static_cast<std::int32_t>(name.size() + 2);
        if (name.find(']') == std::string::npos) {
            name_of[static_cast<std::size_t>(action)] = tree.Add(name);
            continue;
        }
        // Its match ends at a "]" inside it, where the walks do not look.
        qv_Scripting_Rewind(m_script);
        ++m_work.scans;
        const std::string header = "[" + name + "]";
        if (qv_Scripting_FindToken(m_script, header.c_str(), "}")) {
            headers[static_cast<std::size_t>(action)] = qv_Scripting_GetPosition(m_script) - static_cast<std::int32_t>(header.size());
        }
    }

    const std::vector<bool> starts = MarkHeaderStarts();
    std::vector<std::int32_t> first(static_cast<std::size_t>(tree.Names()), -1);
    const std::uint8_t* data = m_script->data;
    ++m_work.scans;
    // A "]" in the last byte closes no header: the token search never tries a match that reaches the end.
    for (std::int32_t close = 1; close + 1 < m_script->size; ++close) {
        if (data[close] != ']') continue;
        int node = ReversedNames::kRoot;
        for (std::int32_t at = close - 1; at >= 0; --at) {
            const int name = tree.NameAt(node);
            if (name >= 0 && starts[static_cast<std::size_t>(at)] && first[static_cast<std::size_t>(name)] < 0) {
                first[static_cast<std::size_t>(name)] = at;  // the closes come in order: the first one found is the first
            }
            node = tree.Next(node, Lowered(data[at]));
            if (node < 0) break;
        }
    }
    for (int action = 0; action < count; ++action) {
        const int name = name_of[static_cast<std::size_t>(action)];
        if (name >= 0) headers[static_cast<std::size_t>(action)] = first[static_cast<std::size_t>(name)];
    }
    return headers;
}

std::vector<bool> ControlSections::MarkHeaderStarts() {
    std::vector<bool> starts(static_cast<std::size_t>(m_script->size), false);
    qv_Scripting_Rewind(m_script);
    ++m_work.scans;
    while (qv_Scripting_FindToken(m_script, "[", "}")) starts[static_cast<std::size_t>(qv_Scripting_GetPosition(m_script) - 1)] = true;
    return starts;
}

// The section after the header: one for every action whose header ends where its lines start.
int ControlSections::SectionAt(std::int32_t header, std::int32_t length) {
    qv_Scripting_SetPosition(m_script, header + length);
    const std::int32_t first_line = qv_Scripting_SkipWhitespace(m_script, false);
    const auto [found, added] = m_readFrom.emplace(first_line, std::make_pair(static_cast<int>(m_sections.size()), 0));
    if (added) {
        m_sections.emplace_back();
        m_sections.back().cursor = first_line;
    }
    return found->second.first;
}

void ControlSections::ReadNext(int index) {
    Section& section = m_sections[static_cast<std::size_t>(index)];
    const auto reading = m_readFrom.find(section.cursor);
    if (reading != m_readFrom.end() && reading->second.first != index) {
        section.joined = reading->second.first;
        section.joinedAt = reading->second.second;
        return;
    }
    qv_Scripting_SetPosition(m_script, section.cursor);
    const char* line = qv_Scripting_ReadLine(m_script);
    ++m_work.linesRead;
    section.cursor = qv_Scripting_GetPosition(m_script);
    if (!line || line[0] == '[') {
        section.ended = true;
    } else if (!IsOtherPlatformLine(line)) {
        section.lines.emplace_back(line);
    }
}

const char* ControlSections::Line(int action, int n) {
    if (action < 0 || action >= static_cast<int>(m_sectionOf.size()) || n < 0) return nullptr;
    int index = m_sectionOf[static_cast<std::size_t>(action)];
    if (index < 0) return nullptr;
    std::size_t line = static_cast<std::size_t>(n);
    for (std::size_t joins = 0;;) {
        Section& section = m_sections[static_cast<std::size_t>(index)];
        if (line < section.lines.size()) return section.lines[line].c_str();
        if (section.joined >= 0) {
            // A reading only joins one that began further on, so the chain ends.
            ++joins;
            QV_ASSERT(joins <= m_sections.size());
            line = line - section.lines.size() + static_cast<std::size_t>(section.joinedAt);
            index = section.joined;
            continue;
        }
        if (section.ended) return nullptr;
        ReadNext(index);
    }
}

}  // namespace QV
