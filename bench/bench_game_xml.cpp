// The game XML handler base (element stack, wide text collection in pieces, the version gate, the script
// location per element) on a generated 2 MB document shaped like a car structure file: 20,000 elements
// with "version" attributes and text. Sides:
//   - Engine: GameXMLHandler over the engine's 16-bit SAX layer, counting elements and delivered text;
//   - Expat: raw expat call-backs collecting text between tags the same way (the floor);
//   - Pugixml: pugixml's DOM parse of the same buffer, walked for the same counts.
// Every side counts the elements and the units of non-blank text pieces; they must agree. The document is ASCII, so a text unit is a byte on every side.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMemory.h"
#include "game/core/GameXMLHandler.h"

#if defined(QV_HAVE_PUGIXML)
#include <pugixml.hpp>
#endif

namespace {

constexpr int kBenchParts = 3334;  // six elements each

const std::string& Document() {
    static const std::string document = [] {
        std::string xml = "<?xml version=\"1.0\"?>\n<structure version=\"3\">\n";
        char part[1024];
        for (int i = 0; xml.size() < (2u << 20) && i < kBenchParts - 1; ++i) {
            std::snprintf(part, sizeof part,
                          "  <part name=\"panel_%05d\" version=\"2\">\n"
                          "    <mass>%d.25</mass>\n"
                          "    <shape kind=\"box\">%d %d %d   0.5 0.25 0.125   detach on impact above %d "
                          "newtons; crumple %d percent; paint layer primer, base coat and clear coat; rust spots after "
                          "three hits, scorch marks after fire, glass shards when the window frame bends past "
                          "forty degrees, rivets pop along the seam in order from front to back, sparks on "
                          "scrape</shape>\n"
                          "    <damage version=\"4\">dent radius 0.35 depth 0.08 spread 0.6 scrape 0.2</damage>\n"
                          "    <joint version=\"1\">hinge %d</joint>\n"
                          "    <sound>crash_metal_%02d</sound>\n"
                          "  </part>\n",
                          i, i % 97, i % 7, i % 11, i % 13, 1000 + i, i % 100, i % 5, i % 31);
            xml += part;
        }
        return xml + "</structure>\n";
    }();
    return document;
}

struct Counts {
    std::size_t elements = 0;
    std::size_t text = 0;
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The floor: expat's own call-backs, text gathered between tags and counted when not blank.
struct ExpatSide {
    Counts counts;
    std::string text;
    void Flush() {
        for (const char c : text) {
            if (!Blank(c)) {
                counts.text += text.size();
                break;
            }
        }
        text.clear();
    }
};

Counts ExpatPass(const std::string& document) {
    ExpatSide side;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetUserData(parser, &side);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char*, const XML_Char**) {
            auto* s = static_cast<ExpatSide*>(user);
            ++s->counts.elements;
            s->Flush();
        },
        [](void* user, const XML_Char*) { static_cast<ExpatSide*>(user)->Flush(); });
    XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
        static_cast<ExpatSide*>(user)->text.append(text, static_cast<std::size_t>(length));
    });
    XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
    XML_ParserFree(parser);
    return side.counts;
}

const Counts& Expected() {
    static const Counts counts = ExpatPass(Document());
    return counts;
}

class CountingGameHandler : public GameXMLHandler {
public:
    CountingGameHandler() : GameXMLHandler(-1.0f) {}
    void StartElement(const String&, const String&, const String&, const QV::SAX::Attributes<String>&) override {
        ++counts.elements;
    }
    void ElementText(const String&, const String& text) override { counts.text += text.size(); }
    Counts counts;
};

void BM_GameXml_Engine(benchmark::State& state) {
    const std::string& document = Document();
    Counts last;
    for (auto _ : state) {
        CountingGameHandler handler;
        handler.SetSourceName("cars\\bench\\structure.xml");
        handler.SetObjectName("bench");
        ParseXmlFromMemory(document.data(), document.size(), &handler);
        last = handler.counts;
        benchmark::DoNotOptimize(last.text);
    }
    QV_BENCH_CHECK_EQ(last.elements, Expected().elements, "elements");
    QV_BENCH_CHECK_EQ(last.text, Expected().text, "text units");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_GameXml_Engine)->Unit(benchmark::kMillisecond);

void BM_GameXml_Expat(benchmark::State& state) {
    const std::string& document = Document();
    Counts last;
    for (auto _ : state) {
        last = ExpatPass(document);
        benchmark::DoNotOptimize(last.text);
    }
    QV_BENCH_CHECK_EQ(last.elements, Expected().elements, "elements");
    QV_BENCH_CHECK_EQ(last.text, Expected().text, "text units");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_GameXml_Expat)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_PUGIXML)
// Elements and the units of the non-blank text pieces under parent (pugixml drops the blank ones).
void PugiCount(const pugi::xml_node& parent, Counts& counts) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) {
            ++counts.elements;
            PugiCount(node, counts);
        } else if (node.type() == pugi::node_pcdata) {
            counts.text += std::strlen(node.value());
        }
    }
}

void BM_GameXml_Pugixml(benchmark::State& state) {
    const std::string& document = Document();
    Counts last;
    for (auto _ : state) {
        pugi::xml_document dom;
        QV_BENCH_CHECK(dom.load_buffer(document.data(), document.size()), "load_buffer failed");
        last = {};
        PugiCount(dom, last);
        benchmark::DoNotOptimize(last.text);
    }
    QV_BENCH_CHECK_EQ(last.elements, Expected().elements, "elements");
    QV_BENCH_CHECK_EQ(last.text, Expected().text, "text units");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_GameXml_Pugixml)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
    qv_bench::KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
