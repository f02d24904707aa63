// XML reading against its peers, on a generated spreadsheet-shaped document (Workbook, Worksheet,
// Table, Rows of Cells with Data, "ss:" attributes, some entities and non-ASCII text):
//   20 MB through the engine's SAX layer (wide flavour, every event converted to 16-bit text), through
//   raw expat call-backs that only count, and through pugixml's load_buffer (an in-place DOM);
//   a 4 MB file through qv_XmlDoc_Load (file read, UTF-8 decode, position tree) against pugixml's
//   load_file.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/files/qv_FileIO.h"
#include "engine/files/qv_XMLHandler.h"
#include "engine/files/qv_XmlDoc.h"
#include "engine/system/text/qv_WStringPool.h"

#if defined(QV_HAVE_PUGIXML)
#include <pugixml.hpp>
#endif

namespace {

constexpr std::size_t kBenchSaxBytes = 20u << 20;
constexpr std::size_t kBenchDocBytes = 4u << 20;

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

// A handler that touches what it is given, as a reader would.
class CountingHandler : public QV::XMLHandlerW {
public:
    void startElement(const QV::XMLWString&, const QV::XMLWString&, const QV::XMLWString& qName,
                      const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
        ++elements;
        units += qName.size() + static_cast<std::size_t>(attributes.getLength());
    }
    void characters(const QV::XMLWString& text) override { units += text.size(); }
    std::size_t elements = 0;
    std::size_t units = 0;
};

void BM_XmlSaxWide(benchmark::State& state) {
    const std::string& document = SaxDocument();
    for (auto _ : state) {
        CountingHandler handler;
        ParseXmlFromMemory(document.data(), document.size(), &handler);
        benchmark::DoNotOptimize(handler.units);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlSaxWide)->Unit(benchmark::kMillisecond);

struct RawCounts {
    std::size_t elements = 0;
    std::size_t bytes = 0;
};

void BM_XmlRawExpat(benchmark::State& state) {
    const std::string& document = SaxDocument();
    for (auto _ : state) {
        RawCounts counts;
        XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
        XML_SetReturnNSTriplet(parser, 1);
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(
            parser, [](void* user, const XML_Char*, const XML_Char**) { ++static_cast<RawCounts*>(user)->elements; },
            [](void*, const XML_Char*) {});
        XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char*, int length) {
            static_cast<RawCounts*>(user)->bytes += static_cast<std::size_t>(length);
        });
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlRawExpat)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_PUGIXML)
void BM_XmlPugixmlLoadBuffer(benchmark::State& state) {
    const std::string& document = SaxDocument();
    for (auto _ : state) {
        pugi::xml_document dom;
        const pugi::xml_parse_result result = dom.load_buffer(document.data(), document.size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_XmlPugixmlLoadBuffer)->Unit(benchmark::kMillisecond);
#endif

// The 4 MB document as a file, written once and removed at exit.
struct DocFile {
    std::string folder;
    std::string path;
    std::size_t size = 0;
    DocFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvbench_xml_XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        path = folder + "/sheet.xml";
        const std::string document = MakeSpreadsheet(kBenchDocBytes);
        size = document.size();
        std::ofstream(path, std::ios::binary) << document;
        qv_File_Init();
        qv_WString_PoolInit();
    }
    ~DocFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const DocFile& TheDocFile() {
    static const DocFile file;
    return file;
}

void BM_XmlDocLoad(benchmark::State& state) {
    const DocFile& file = TheDocFile();
    for (auto _ : state) {
        qvXmlDoc* doc = qv_XmlDoc_Load(file.path.c_str());
        if (!doc) {
            state.SkipWithError("qv_XmlDoc_Load failed");
            break;
        }
        benchmark::DoNotOptimize(doc->root);
        qv_XmlDoc_Free(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
}
BENCHMARK(BM_XmlDocLoad)->Unit(benchmark::kMillisecond);

#if defined(QV_HAVE_PUGIXML)
void BM_XmlPugixmlLoadFile(benchmark::State& state) {
    const DocFile& file = TheDocFile();
    for (auto _ : state) {
        pugi::xml_document dom;
        const pugi::xml_parse_result result = dom.load_file(file.path.c_str());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size));
}
BENCHMARK(BM_XmlPugixmlLoadFile)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
