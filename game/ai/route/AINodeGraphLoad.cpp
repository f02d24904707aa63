// Reading a route graph: the race names, the two passes over the node and link sections, and the link
// geometry.
#include "game/ai/route/AINodeGraph.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Log.h"
#include "game/ai/route/RouteMaths.h"

namespace {

using namespace ai_maths;

constexpr const char* kQvRacesSection = "RACES";
constexpr const char* kQvNodeSection = "AINODE";
constexpr const char* kQvLinkSection = "AILINK";
// The tag searched by hand: the type lines are counted from the line after it, blank ones included.
constexpr const char* kQvTypeTag = "<type>";
// A link's "value" line that marks a loop: two double quotes, "loop", two double quotes.
constexpr const char* kQvLoopValue = "\"\"loop\"\"";
constexpr std::size_t kQvLoopValueLength = 8;
constexpr float kQvDefaultHalfWidth = 4.0f;
constexpr float kQvMaxHalfWidth = 5.0f;

// A whole number of the line's first token, in 64 bits so that a huge index cannot wrap into range.
bool ParseWhole(const char* text, long long* value) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t' || *text == ',') ++text;
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text) return false;
    *value = number;
    return true;
}

// The whole number of an entry's value line; false when the entry or the number is missing.
bool ReadEntryWhole(qvScript* script, const char* entry, long long* value) {
    if (!qv_Scripting_FindEntry(script, entry)) return false;
    return ParseWhole(qv_Scripting_ReadValueLine(script), value);
}

// Up to count whole numbers of one value line (separators comma, blank, tab); how many were read.
int ParseWholes(char* line, long long* values, int count) {
    if (!line) return 0;
    int read = 0;
    char* save = nullptr;
    for (char* token = strtok_r(line, ", \t", &save); token && read < count; token = strtok_r(nullptr, ", \t", &save)) {
        char* end = nullptr;
        const long long number = std::strtoll(token, &end, 10);
        if (end == token) break;
        values[read++] = number;
    }
    return read;
}

// "pos": three floats, each optionally in double quotes. False (the position untouched) for a line that
// is missing, short or not finite.
bool ParsePosition(char* line, qvV3* out) {
    if (!line) return false;
    for (char* c = line; *c; ++c)
        if (*c == '"') *c = ' ';
    float values[3];
    int read = 0;
    char* save = nullptr;
    for (char* token = strtok_r(line, ", \t", &save); token && read < 3; token = strtok_r(nullptr, ", \t", &save)) {
        char* end = nullptr;
        const float number = std::strtof(token, &end);
        if (end == token || !std::isfinite(number)) return false;
        values[read++] = number;
    }
    if (read < 3) return false;
    *out = {values[0], values[1], values[2]};
    return true;
}

// Past the end of the cursor's line (one line end: a blank line after it stays).
void SkipLine(qvScript* script) {
    const std::int32_t start = script->position;
    std::int32_t p = start;
    while (p < script->size && qv_Scripting_ByteAt(script, p - start) != '\r' && qv_Scripting_ByteAt(script, p - start) != '\n') ++p;
    if (p < script->size && qv_Scripting_ByteAt(script, p - start) == '\r') ++p;
    if (p < script->size && qv_Scripting_ByteAt(script, p - start) == '\n') ++p;
    qv_Scripting_SetPosition(script, p);
}

// One physical line of a type entry. False (nothing consumed) at the end of the data or at a line that
// opens a tag, a section or closes a block: the race has no line of its own. Blank lines count.
bool NextTypeLine(qvScript* script, std::string* text) {
    const std::int32_t size = script->size;
    std::int32_t p = script->position;
    if (p >= size) return false;
    std::int32_t q = p;
    while (q < size && (qv_Scripting_ByteAt(script, q - p) == ' ' || qv_Scripting_ByteAt(script, q - p) == '\t')) ++q;
    if (q < size) {
        const std::uint8_t c = qv_Scripting_ByteAt(script, q - p);
        if (c == '<' || c == '[' || c == '}') return false;
    }
    text->clear();
    while (p < size) {
        const std::uint8_t c = qv_Scripting_ByteAt(script, p - script->position);
        if (c == '\r' || c == '\n') break;
        text->push_back(static_cast<char>(c));
        ++p;
    }
    if (p < size && qv_Scripting_ByteAt(script, p - script->position) == '\r') ++p;
    if (p < size && qv_Scripting_ByteAt(script, p - script->position) == '\n') ++p;
    qv_Scripting_SetPosition(script, p);
    const std::size_t comment = text->find("//");
    if (comment != std::string::npos) text->erase(comment);
    return true;
}

// The loader's state across the sections of one file.
struct GraphReader {
    AINodeGraph* graph;
    qvScript* script;
    const char* name;
    // The last type value read anywhere in the file; a race without a value of its own repeats it.
    std::int32_t lastType = 0;
};

bool ReadRaceNames(GraphReader& reader) {
    qvScript* script = reader.script;
    qv_Scripting_Rewind(script);
    if (!qv_Scripting_FindSection(script, kQvRacesSection)) return false;
    while (char* line = qv_Scripting_ReadValueLine(script)) {
        qv_Scripting_TrimRight(line);
        if (reader.graph->raceNames.size() >= kAIMaxRaces) {
            qv_Log("%s: more than %u race names; the routes are not loaded", reader.name, kAIMaxRaces);
            return false;
        }
        reader.graph->raceNames.emplace_back(line);
    }
    reader.graph->raceCount = static_cast<std::uint32_t>(reader.graph->raceNames.size());
    return reader.graph->raceCount > 0;
}

// First pass: the node array's size. False for an index above the limit.
bool SizeNodes(GraphReader& reader) {
    qvScript* script = reader.script;
    qv_Scripting_Rewind(script);
    long long highest = -1;
    while (qv_Scripting_FindSection(script, kQvNodeSection, true)) {
        const std::int32_t next = qv_Scripting_GetPosition(script);
        long long index = 0;
        if (ReadEntryWhole(script, "index", &index)) {
            if (index > kAIMaxNodeIndex) {
                qv_Log("%s: node index %lld above %d; the routes are not loaded", reader.name, index, kAIMaxNodeIndex);
                return false;
            }
            if (index > highest) highest = index;
        }
        qv_Scripting_SetPosition(script, next);
    }
    reader.graph->nodes.resize(static_cast<std::size_t>(highest + 1));
    return true;
}

void ReadNode(GraphReader& reader) {
    qvScript* script = reader.script;
    long long index = 0;
    // Without an index, or with a negative one, the section names no node.
    if (!ReadEntryWhole(script, "index", &index) || index < 0 ||
        index >= static_cast<long long>(reader.graph->nodes.size()))
        return;
    AINode& node = reader.graph->nodes[static_cast<std::size_t>(index)];
    node = AINode{};
    if (qv_Scripting_FindEntry(script, "pos") && !ParsePosition(qv_Scripting_ReadValueLine(script), &node.position)) {
        qv_Log("%s: node %lld has no usable position; it stands at (0, 0, 0)", reader.name, index);
    }
    if (qv_Scripting_FindEntry(script, "type")) {
        std::uint32_t type = 0;
        if (qv_Scripting_ReadUnsigned(script, type)) node.type = type;
    }
}

// The type words of a link: one line per race after the tag.
void ReadLinkTypes(GraphReader& reader, AILink* link) {
    qvScript* script = reader.script;
    link->types.assign(reader.graph->raceCount, 0u);
    qv_Scripting_SetPosition(script, script->section_start);
    if (!qv_Scripting_FindToken(script, kQvTypeTag, "[}")) return;
    // The rest of the tag's line holds no value.
    SkipLine(script);
    std::string line;
    for (std::uint32_t race = 0; race < reader.graph->raceCount; ++race) {
        if (NextTypeLine(script, &line)) {
            long long value = 0;
            if (ParseWhole(line.c_str(), &value)) {
                // The low 8 bits as a signed byte.
                reader.lastType = static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<unsigned long long>(value)));
            }
        }
        const std::int32_t value = reader.lastType;
        link->types[race] = value == 0 ? kAILinkType_Default : static_cast<std::uint32_t>(value);
    }
}

void ReadLink(GraphReader& reader) {
    qvScript* script = reader.script;
    AINodeGraph* graph = reader.graph;
    AILink link;
    long long ends[2] = {0, 0};
    if (qv_Scripting_FindEntry(script, "nodes")) ParseWholes(qv_Scripting_ReadValueLine(script), ends, 2);
    ReadLinkTypes(reader, &link);
    if (qv_Scripting_FindEntry(script, "value")) {
        const char* line = qv_Scripting_ReadValueLine(script);
        if (line && strncasecmp(line, kQvLoopValue, kQvLoopValueLength) == 0) link.flags |= kAILinkFlag_Loop;
    }
    if (qv_Scripting_FindEntry(script, "width")) {
        float width = 0.0f;
        if (qv_Scripting_ReadFloat(script, width) && std::isfinite(width)) {
            link.halfWidth = std::fmin(width * 0.5f, kQvMaxHalfWidth);
        }
    }
    if (qv_Scripting_FindEntry(script, "oneway")) {
        for (std::uint32_t& word : link.types) word |= kAILinkType_OneWay;
    }
    const auto number = static_cast<int>(graph->links.size());
    const auto last = static_cast<long long>(graph->nodes.size()) - 1;
    for (const long long end : ends) {
        if (end < 0 || end > last) {
            qv_Log("%s: link %d names node %lld outside 0..%lld", reader.name, number, end, last);
            return;
        }
    }
    link.from = &graph->nodes[static_cast<std::size_t>(ends[0])];
    link.to = &graph->nodes[static_cast<std::size_t>(ends[1])];
    graph->links.push_back(std::move(link));
}

// Every section of one kind, in file order.
template <class Read>
void ForEachSection(GraphReader& reader, const char* section, Read read) {
    qvScript* script = reader.script;
    qv_Scripting_Rewind(script);
    while (qv_Scripting_FindSection(script, section, true)) {
        const std::int32_t next = qv_Scripting_GetPosition(script);
        read(reader);
        qv_Scripting_SetPosition(script, next);
    }
}

// Adjacency, length, direction and side of every link.
void LinkNodes(GraphReader& reader) {
    AINodeGraph* graph = reader.graph;
    for (std::size_t i = 0; i < graph->links.size(); ++i) {
        AILink& link = graph->links[i];
        const auto index = static_cast<std::int32_t>(i);
        link.from->adjacency.push_back({link.to, index});
        link.to->adjacency.push_back({link.from, index});
        const qvV3 span = Sub(link.to->position, link.from->position);
        link.length = Length(span);
        if (link.length > 0.0f) {
            link.direction = Scale(span, 1.0f / link.length);
        } else {
            // Both ends at one place: any direction will do, and dividing by the length would give none.
            qv_Log("%s: link %d has no length; it is taken to point along (1, 0, 0)", reader.name, index);
            link.direction = {1.0f, 0.0f, 0.0f};
        }
        link.side = Normalised(Cross(kUp, link.direction));
    }
}

}  // namespace

void AINodeGraph_Init(AINodeGraph* graph) { *graph = AINodeGraph{}; }

void AINodeGraph_Destroy(AINodeGraph* graph) {
    QV_ASSERT_MSG(graph, "a graph is destroyed in place");
    // The links point into the nodes: they go first.
    graph->links.clear();
    graph->links.shrink_to_fit();
    graph->nodes.clear();
    graph->nodes.shrink_to_fit();
    graph->raceNames.clear();
    graph->raceNames.shrink_to_fit();
    AINodeGraph_Init(graph);
}

bool AINodeGraph_LoadScript(AINodeGraph* graph, qvScript* script, const char* name) {
    QV_ASSERT_MSG(graph, "a graph is loaded into a place");
    AINodeGraph_Destroy(graph);
    if (!script) return false;
    GraphReader reader{graph, script, name ? name : "routes"};
    const bool loaded = ReadRaceNames(reader) && SizeNodes(reader);
    if (!loaded) {
        AINodeGraph_Destroy(graph);
        return false;
    }
    // The node sections replace nodes in file order, the link sections append links in file order; the
    // repeated type value runs over the links only, so the two kinds may be read one after the other.
    ForEachSection(reader, kQvNodeSection, ReadNode);
    ForEachSection(reader, kQvLinkSection, ReadLink);
    LinkNodes(reader);
    return true;
}

bool AINodeGraph_Load(AINodeGraph* graph, const char* path) {
    QV_ASSERT_MSG(graph, "a graph is loaded into a place");
    AINodeGraph_Destroy(graph);
    qvScript* script = path ? qv_Scripting_Open(path) : nullptr;
    if (!script) return false;
    const bool loaded = AINodeGraph_LoadScript(graph, script, path);
    qv_Scripting_Close(script);
    return loaded;
}
