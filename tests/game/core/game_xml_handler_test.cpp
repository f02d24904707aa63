// The game XML handler base: text delivery in pieces, the version gate, the script location and a broken
// file.
#include "core_test_support.h"

#include <functional>
#include <algorithm>
#include <cstdlib>

#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/core/GameXMLHandler.h"

namespace {

std::string Narrow(const GameXMLHandler::String& text) { return std::string(text.begin(), text.end()); }

// Records every hook as one line; its GetCurrentValue answers the last version set (or -1 as the base
// does, when it does not take part).
class RecordingHandler : public GameXMLHandler {
public:
    explicit RecordingHandler(float threshold, bool versioned = true)
        : GameXMLHandler(threshold), m_versioned(versioned) {}

    void ElementText(const String& element, const String& text) override {
        events.push_back("text " + Narrow(element) + "=[" + Narrow(text) + "]");
    }
    void ElementPushed(const String& element) override { events.push_back("push " + Narrow(element)); }
    void StartElement(const String&, const String& localName, const String&,
                      const QV::SAX::Attributes<String>&) override {
        events.push_back("start " + Narrow(localName));
        if (onStart) onStart(Narrow(localName));
    }
    void EndElement(const String&, const String& localName, const String&) override {
        events.push_back("end " + Narrow(localName));
    }
    float GetCurrentValue() override { return m_versioned ? m_version : GameXMLHandler::GetCurrentValue(); }
    void SetCurrentValue(float value) override {
        m_version = value;
        versions.push_back(value);
    }

    void Parse(const std::string& xml) { ParseXmlFromMemory(xml.data(), xml.size(), this); }

    std::vector<std::string> events;
    std::vector<float> versions;  // every value given to SetCurrentValue
    std::function<void(const std::string&)> onStart;

private:
    bool m_versioned;
    float m_version = -1.0f;
};

using Events = std::vector<std::string>;

TEST(GameXMLHandler, TextArrivesInPiecesAndBlankPiecesNever) {
    const struct {
        const char* xml;
        Events events;
    } rows[] = {
        {"<A>  \n</A>", {"push A", "start A", "end A"}},
        {"<A> a </A>", {"push A", "start A", "text A=[ a ]", "end A"}},
        {"<A>\t\r\n</A>", {"push A", "start A", "end A"}},
        // The text before a child reaches the parent when the child starts; the text after it when the
        // parent ends; a blank piece between children is dropped.
        {"<A>x<B/>  <C>c</C>y</A>",
         {"push A", "start A", "text A=[x]", "push B", "start B", "end B", "push C", "start C", "text C=[c]",
          "end C", "text A=[y]", "end A"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.xml);
        RecordingHandler handler(-1.0f);
        handler.Parse(row.xml);
        EXPECT_EQ(handler.events, row.events);
        EXPECT_TRUE(handler.GetElementStack().empty());
    }

    // The element stack holds the open elements, innermost last.
    RecordingHandler handler(-1.0f);
    std::vector<std::string> stack;
    handler.onStart = [&](const std::string&) {
        stack.clear();
        for (const auto& name : handler.GetElementStack()) stack.push_back(Narrow(name));
    };
    handler.Parse("<root><car><wheel/></car></root>");
    EXPECT_EQ(stack, (std::vector<std::string>{"root", "car", "wheel"}));
}

TEST(GameXMLHandler, AVersionAtOrBelowTheThresholdStopsTheFile) {
    const std::string file =
        "<root version='5'><a version='3'><b/></a><c version='2'>skipped<d>text</d></c><e version='9'/></root>";
    // A handler with the base's current value (-1) is never stopped.
    RecordingHandler unversioned(2.0f, false);
    unversioned.Parse(file);
    EXPECT_FALSE(unversioned.IsStopped());
    EXPECT_EQ(std::count(unversioned.events.begin(), unversioned.events.end(), "start e"), 1);

    // Threshold 2: stops at c, whose StartElement is not called; later start tags and text are ignored,
    // every later end tag still reaches EndElement.
    RecordingHandler handler(2.0f);
    handler.Parse(file);
    EXPECT_TRUE(handler.IsStopped());
    EXPECT_EQ(handler.events, (Events{"push root", "start root", "push a", "start a", "push b", "start b", "end b",
                                      "end a", "push c", "end d", "end c", "end e", "end root"}));

    // A version that is not a number reads as 0: it stops only a handler whose threshold is 0 or more.
    const struct {
        float threshold;
        bool stops;
    } rows[] = {{0.0f, true}, {2.0f, true}, {-0.5f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.threshold);
        RecordingHandler gate(row.threshold);
        gate.Parse("<root version='new'><a/></root>");
        EXPECT_EQ(gate.IsStopped(), row.stops);
        EXPECT_EQ(std::count(gate.events.begin(), gate.events.end(), "start a"), row.stops ? 0 : 1);
    }

    // The value is the attribute's text read as the C library's strtof reads it, whole numbers (read
    // without it) and every other form alike.
    for (const char* text : {"2", "0012", "1234567", "12345678", "123456789", "2.5", " 3", "-4", "1e1", "", "3x",
                             "0x10", "+7"}) {
        SCOPED_TRACE(text);
        RecordingHandler reader(-1.0f, false);
        reader.Parse(std::string("<root version='") + text + "'/>");
        ASSERT_EQ(reader.versions.size(), 1u);
        EXPECT_EQ(reader.versions[0], std::strtof(text, nullptr));
    }

    // Stop() from a hook ignores the rest the same way.
    RecordingHandler stopping(-1.0f);
    stopping.onStart = [&](const std::string& name) {
        if (name == "a") stopping.Stop();
    };
    stopping.Parse("<root><a>t</a><b/></root>");
    EXPECT_EQ(stopping.events, (Events{"push root", "start root", "push a", "start a", "end a", "end b", "end root"}));
}

using qv_luacontext::Channels;

TEST(GameXMLHandler, ChunksCompiledInsideAnElementNameTheirOrigin) {
    Channels channels;
    QV::CLua lua;
    lua.setOutput(&channels, 0);
    QV::CXMLScriptContext context(&lua);
    context.GetLua()->copyOutput(lua);
    qv_Lua_SetGameScriptContext(&context);

    RecordingHandler handler(-1.0f);
    handler.SetSourceName("weapons\\gun.xml");
    handler.SetObjectName("gun");
    int compiled = -1;
    handler.onStart = [&](const std::string& name) {
        if (name == "fire") compiled = context.CompileChunk("return +");
    };
    handler.Parse("<weapon>\n\n\n\n\n\n<fire/>\n</weapon>");
    qv_Lua_SetGameScriptContext(nullptr);

    EXPECT_EQ(compiled, 0);
    EXPECT_NE(channels.sinks[0].text.find("gun chunk @ XML weapons\\gun.xml line 7"), std::string::npos)
        << channels.sinks[0].text;
}

TEST(GameXMLHandler, ABrokenFileIsReportedAfterTheElementsBeforeTheBreak) {
    core_test::WorkingFolder folder;
    const std::string log = folder.Path() + "/diagnostics.txt";
    core_test::LogTo(log);
    RecordingHandler handler(-1.0f);
    handler.GetPath() = "broken.xml";
    handler.Parse("<root><a>text</a><b><c></b></root>");
    qv_Log_CloseFile();
    EXPECT_EQ(handler.events, (Events{"push root", "start root", "push a", "start a", "text a=[text]", "end a",
                                      "push b", "start b", "push c", "start c"}));
    const std::string text = core_test::ReadFile(log);
    EXPECT_NE(text.find("XML: FATAL ERROR: "), std::string::npos) << text;
    EXPECT_NE(text.find("(broken.xml)"), std::string::npos) << text;
}

}  // namespace
