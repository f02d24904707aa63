// Shared by the AI tests: routes files written in code, and the square loop the lap tests drive around.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "engine/files/textscript/qv_Scripting.h"
#include "game/ai/route/AINodeGraph.h"

namespace qv_ai_test {

// A file of the routes format, written section by section.
class RoutesText {
public:
    explicit RoutesText(std::initializer_list<const char*> races) {
        m_text = "[RACES]\r\n";
        for (const char* race : races) m_text += std::string(race) + "\r\n";
    }
    RoutesText& Node(int index, float x, float y, float z, const char* extra = "") {
        m_text += "\r\n[AINODE]\r\n<index>\r\n" + std::to_string(index) + "\r\n<pos>\r\n" + Number(x) + ", " + Number(y) +
                  ", " + Number(z) + "\r\n" + extra;
        return *this;
    }
    // body: the entries after "<nodes>", written as they stand ("\r\n" between lines).
    RoutesText& Link(int from, int to, const std::string& body = "<type>\r\n0\r\n") {
        m_text += "\r\n[AILINK]\r\n<nodes>\r\n" + std::to_string(from) + ", " + std::to_string(to) + "\r\n" + body;
        return *this;
    }
    RoutesText& Raw(const std::string& text) {
        m_text += text;
        return *this;
    }
    const std::string& Text() const { return m_text; }

private:
    static std::string Number(float v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
        return buffer;
    }
    std::string m_text;
};

inline bool LoadRoutes(AINodeGraph* graph, const std::string& text) {
    qvScript* script = qv_Scripting_FromString(text);
    const bool loaded = AINodeGraph_LoadScript(graph, script, "routes");
    qv_Scripting_Close(script);
    return loaded;
}
inline bool LoadRoutes(AINodeGraph* graph, const RoutesText& routes) { return LoadRoutes(graph, routes.Text()); }

// A loop of four race links around a square of side 100 (nodes 0 to 3 anticlockwise seen from above).
inline RoutesText SquareLoop() {
    RoutesText routes({"laps"});
    routes.Node(0, 0, 0, 0).Node(1, 100, 0, 0).Node(2, 100, 0, 100).Node(3, 0, 0, 100);
    const std::string race = "<type>\r\n1\r\n";
    routes.Link(0, 1, race).Link(1, 2, race).Link(2, 3, race).Link(3, 0, race);
    return routes;
}

// The square loop loaded, its lap running from a grid on link 0 along +x (node 0 at 0, node 1 at 100 ...).
inline bool LoadSquareLoopLap(AINodeGraph* graph) {
    const qvV3 grid = {50, 0, 0};
    const qvV3 along = {1, 0, 0};
    return LoadRoutes(graph, SquareLoop()) && AINodeGraph_ComputeLapDistances(graph, &grid, &along);
}

}  // namespace qv_ai_test
