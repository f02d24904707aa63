// XML reading against its peers, on a generated spreadsheet-shaped document (Workbook, Worksheet, Table,
// Rows of Cells with Data, "ss:" attributes, some entities and non-ASCII text), the shape of the game's
// tables:
//   - Sax: 20 MB through the engine's SAX layer in its UTF-8 flavour against raw expat call-backs; both
//     count elements and text bytes, which must agree. SaxWide: the same through the 16-bit flavour
//     (every name, value and text decoded to UTF-16 as the game's readers take them) against the same raw
//     expat pass, elements checked.
//   - Doc: the document reader (file read, UTF-8 decode, element tree with one engine block per
//     element) at 4 MB and 20 MB against pugixml's load_file (file read and its DOM); both count the
//     elements of the document, which must agree.
// The 20 MB text and the files are made once and kept for the whole run; every parser's own memory
// is made and freed per pass, as a load does, from a C library heap that keeps what is freed
// (qv_BenchMemory.h), and each side loads twice before its timed passes. pugixml's load_file reads the file
// into a buffer of its own, as the engine does.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/qv_BenchCheck.h"
#include "bench/qv_BenchMemory.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/system/text/qv_WStringPool.h"

#if defined(QV_HAVE_PUGIXML)
#include <pugixml.hpp>
#endif

namespace {

constexpr std::size_t kBenchSaxBytes = 20u << 20;

std::string MakeSpreadsheet(std::size_t bytes) {
    std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n"
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        "<Worksheet ss:Name=\"Text\">\n<Table ss:ExpandedColumnCount=\"6\">\n";
    xml.reserve(bytes + 1024);
    char line[512];
    for (int row = 1; xml.size() < bytes; ++row) {
        std::snprintf(line, sizeof line,
                      "<Row ss:Index=\"%d\"><Cell><Data ss:Type=\"String\">UI_TAG_%06d</Data></Cell>"
                      "<Cell ss:Index=\"3\"><Data ss:Type=\"String\">Race &amp; win lap %d</Data></Cell>"
                      "<Cell><Data ss:Type=\"String\">Course n\xC2\xB0%d \xE2\x80\x94 caf\xC3\xA9</Data></Cell>"
                      "<Cell><Data ss:Type=\"Number\">%d.5</Data></Cell><Cell/></Row>\n",
                      row, row, row % 9, row, row * 3);
        xml += line;
    }
    return xml + "</Table>\n</Worksheet>\n</Workbook>\n";
}

const std::string& SaxDocument() {
    static const std::string document = MakeSpreadsheet(kBenchSaxBytes);
    return document;
}

struct Counts {
    std::size_t elements = 0;
    std::size_t text = 0;  // bytes (UTF-8 flavours) or units (16-bit flavour) of character data
};

// Handlers that touch what they are given, as a reader would.
class CountingHandlerW : public QV::XMLHandlerW {
public:
    void startElement(const QV::XMLWString&, const QV::XMLWString&, const QV::XMLWString& qName,
                      const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
        ++counts.elements;
        touched += qName.size() + static_cast<std::size_t>(attributes.getLength());
    }
    void characters(const QV::XMLWString& text) override { counts.text += text.size(); }
    Counts counts;
    std::size_t touched = 0;
};

class CountingHandlerA : public QV::XMLHandlerA {
public:
    void startElement(const QV::XMLString&, const QV::XMLString&, const QV::XMLString& qName,
                      const QV::SAX::Attributes<QV::XMLString>& attributes) override {
        ++counts.elements;
        touched += qName.size() + static_cast<std::size_t>(attributes.getLength());
    }
    void characters(const QV::XMLString& text) override { counts.text += text.size(); }
    Counts counts;
    std::size_t touched = 0;
};

Counts ExpatPass(const std::string& document) {
    Counts counts;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetReturnNSTriplet(parser, 1);
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(
        parser, [](void* user, const XML_Char*, const XML_Char**) { ++static_cast<Counts*>(user)->elements; },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int length) {
        static_cast<Counts*>(user)->text += static_cast<std::size_t>(length);
    });
    XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
    XML_ParserFree(parser);
    return counts;
}

const Counts& ExpatCounts() {
    static const Counts counts = ExpatPass(SaxDocument());
    return counts;
}

void BM_Sax_Engine(benchmark::State& state) {
    const std::string& document = SaxDocument();
    Counts last;
    for (auto _ : state) {
        CountingHandlerA handler;
        ParseXmlFromMemory(document.data(), document.size(), &handler);
        last = handler.counts;
        benchmark::DoNotOptimize(handler.touched);
    }
    QV_BENCH_CHECK_EQ(last.elements, ExpatCounts().elements, "elements");
    QV_BENCH_CHECK_EQ(last.text, ExpatCounts().text, "text bytes");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_Sax_Engine)->Unit(benchmark::kMillisecond);

void BM_Sax_Expat(benchmark::State& state) {
    const std::string& document = SaxDocument();
    Counts last;
    for (auto _ : state) {
        last = ExpatPass(document);
        benchmark::DoNotOptimize(last.text);
    }
    QV_BENCH_CHECK_EQ(last.elements, ExpatCounts().elements, "elements");
    QV_BENCH_CHECK_EQ(last.text, ExpatCounts().text, "text bytes");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_Sax_Expat)->Unit(benchmark::kMillisecond);

void BM_SaxWide_Engine(benchmark::State& state) {
    const std::string& document = SaxDocument();
    Counts last;
    for (auto _ : state) {
        CountingHandlerW handler;
        ParseXmlFromMemory(document.data(), document.size(), &handler);
        last = handler.counts;
        benchmark::DoNotOptimize(handler.touched);
    }
    QV_BENCH_CHECK_EQ(last.elements, ExpatCounts().elements, "elements");
    // Every text byte becomes one unit except the continuation bytes of non-ASCII characters.
    QV_BENCH_CHECK(last.text > 0 && last.text < ExpatCounts().text, "text units");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_SaxWide_Engine)->Unit(benchmark::kMillisecond);

void BM_SaxWide_Expat(benchmark::State& state) {
    const std::string& document = SaxDocument();
    Counts last;
    for (auto _ : state) {
        last = ExpatPass(document);
        benchmark::DoNotOptimize(last.text);
    }
    QV_BENCH_CHECK_EQ(last.elements, ExpatCounts().elements, "elements");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_SaxWide_Expat)->Unit(benchmark::kMillisecond);

// ---- The document reader ----

// The documents as files (4 MB and 20 MB), written once and removed at exit.
struct DocFiles {
    std::string folder;
    std::map<std::size_t, std::string> paths;  // by size asked
    std::map<std::size_t, std::size_t> sizes;
    std::map<std::size_t, std::size_t> elements;  // as raw expat counts them
    DocFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_xml_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        for (std::size_t bytes : {std::size_t{4} << 20, std::size_t{20} << 20}) {
            const std::string path = folder + "/sheet_" + std::to_string(bytes) + ".xml";
            const std::string document = MakeSpreadsheet(bytes);
            std::ofstream(path, std::ios::binary) << document;
            paths[bytes] = path;
            sizes[bytes] = document.size();
            elements[bytes] = ExpatPass(document).elements;
        }
        qv_File_Init();
        qv_WString_PoolInit();
    }
    ~DocFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const DocFiles& TheDocFiles() {
    static const DocFiles files;
    return files;
}

void BM_Doc_Engine(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const DocFiles& files = TheDocFiles();
    const std::string& path = files.paths.at(bytes);
    std::size_t elements = 0;
    // Two loads before timing on both sides: the heaps reach the size a load needs over the first two
    // (the engine's first two 20 MB loads take several times as long as the later ones), and no side's
    // first touch of fresh memory is timed.
    for (int warm = 0; warm < 2; ++warm) qv_XmlDoc_Free(qv_XmlDoc_Load(path.c_str()));
    for (auto _ : state) {
        qvXmlDoc* doc = qv_XmlDoc_Load(path.c_str());
        QV_BENCH_CHECK(doc != nullptr, "qv_XmlDoc_Load failed");
        elements = static_cast<std::size_t>(doc->node_count);
        qv_XmlDoc_Free(doc);
    }
    QV_BENCH_CHECK_EQ(elements, files.elements.at(bytes), "elements");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.sizes.at(bytes)));
}
BENCHMARK(BM_Doc_Engine)->Arg(4 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_PUGIXML)
std::size_t PugiElements(const pugi::xml_node& parent) {
    std::size_t count = 0;
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) count += 1 + PugiElements(node);
    return count;
}

void BM_Doc_Pugixml(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const DocFiles& files = TheDocFiles();
    const std::string& path = files.paths.at(bytes);
    std::size_t elements = 0;
    for (int warm = 0; warm < 2; ++warm) {
        pugi::xml_document dom;
        dom.load_file(path.c_str());
    }
    for (auto _ : state) {
        pugi::xml_document dom;
        QV_BENCH_CHECK(dom.load_file(path.c_str()), "load_file failed");
        state.PauseTiming();
        elements = PugiElements(dom);  // counted outside the time: the engine's count is a field
        state.ResumeTiming();
    }
    QV_BENCH_CHECK_EQ(elements, files.elements.at(bytes), "elements");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.sizes.at(bytes)));
}
BENCHMARK(BM_Doc_Pugixml)->Arg(4 << 20)->Arg(20 << 20)->Unit(benchmark::kMillisecond);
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
