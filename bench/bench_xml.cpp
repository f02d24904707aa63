// XML reading against its peers, on a generated spreadsheet-shaped document (Workbook, Worksheet, Table,
// Rows of Cells with Data, "ss:" attributes, some entities and non-ASCII text), the shape of the game's
// tables:
//   - Sax: 20 MB through the engine's SAX layer in its UTF-8 flavour against raw expat call-backs; both
//     count elements and text bytes, which must agree. SaxWide: the same through the 16-bit flavour
//     (every name, value and text decoded to UTF-16 as the game's readers take them) against raw expat
//     call-backs that decode every name, value and text to UTF-16 as well; both count elements,
//     attributes and the UTF-16 units of values and text and sum the units, all of which must agree.
//   - Doc: the document reader (file read, UTF-8 decode, element tree with one engine block per
//     element) at 4 MB and 20 MB against pugixml's load_file (file read and its DOM); both walk their
//     tree and count its elements (outside the time), which must agree.
// The 20 MB text and the files are made once and kept for the whole run; every parser's own memory
// is made and freed per pass, as a load does, from a C library heap that keeps what is freed
// (qv_BenchMemory.h), and each side loads twice before its timed passes. pugixml's load_file reads the file
// into a buffer of its own, as the engine does.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// ---- The 16-bit flavour ----
// What a reader of the 16-bit flavour is handed, summed so that two parsers can be compared exactly:
// elements, attributes, the UTF-16 units of attribute values and of character data, and the sum of
// those units' values (which a wrong decoding changes).
struct WideCounts {
    std::size_t elements = 0;
    std::size_t attributes = 0;
    std::size_t valueUnits = 0;
    std::size_t textUnits = 0;
    std::uint64_t unitSum = 0;
    bool operator==(const WideCounts&) const = default;
};

void SumUnits(const char16_t* units, std::size_t count, std::size_t* counted, std::uint64_t* sum) {
    *counted += count;
    for (std::size_t i = 0; i < count; ++i) *sum += units[i];
}

class WideCountingHandler : public QV::XMLHandlerW {
public:
    void startElement(const QV::XMLWString&, const QV::XMLWString&, const QV::XMLWString&,
                      const QV::SAX::Attributes<QV::XMLWString>& attributes) override {
        ++counts.elements;
        for (int i = 0; i < attributes.getLength(); ++i) {
            const QV::XMLWString& value = attributes.getValue(i);
            ++counts.attributes;
            SumUnits(value.data(), value.size(), &counts.valueUnits, &counts.unitSum);
        }
    }
    void characters(const QV::XMLWString& text) override {
        SumUnits(text.data(), text.size(), &counts.textUnits, &counts.unitSum);
    }
    WideCounts counts;
};

// UTF-8 to UTF-16 for the peer (expat has checked the text, so it is well formed), into a kept buffer.
void DecodeUtf8(const char* p, std::size_t n, std::u16string* out) {
    out->clear();
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n;) {
        std::uint32_t c = s[i];
        if (c < 0x80) {
            ++i;
        } else if (c < 0xE0) {
            c = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
            i += 2;
        } else if (c < 0xF0) {
            c = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
            i += 3;
        } else {
            c = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
            i += 4;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(c));
        }
    }
}

// Raw expat call-backs that hand a reader what the engine's 16-bit flavour hands it: every element name,
// attribute name, attribute value (namespace declarations included) and piece of text decoded to UTF-16.
struct WideExpatState {
    WideCounts counts;
    std::u16string name, value, text;
};

WideCounts WideExpatPass(const std::string& document) {
    WideExpatState st;
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetReturnNSTriplet(parser, 1);
    XML_SetUserData(parser, &st);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char* name, const XML_Char** attributes) {
            auto* w = static_cast<WideExpatState*>(user);
            ++w->counts.elements;
            DecodeUtf8(name, std::strlen(name), &w->name);
            for (const XML_Char** a = attributes; *a; a += 2) {
                ++w->counts.attributes;
                DecodeUtf8(a[0], std::strlen(a[0]), &w->name);
                DecodeUtf8(a[1], std::strlen(a[1]), &w->value);
                SumUnits(w->value.data(), w->value.size(), &w->counts.valueUnits, &w->counts.unitSum);
            }
        },
        [](void*, const XML_Char*) {});
    // With namespaces on, expat hands the "xmlns" attributes to this call-back instead; the engine's
    // reader hands them over as attributes, so they are decoded and counted as such here too.
    XML_SetNamespaceDeclHandler(
        parser,
        [](void* user, const XML_Char* prefix, const XML_Char* uri) {
            auto* w = static_cast<WideExpatState*>(user);
            ++w->counts.attributes;
            if (prefix) DecodeUtf8(prefix, std::strlen(prefix), &w->name);
            DecodeUtf8(uri ? uri : "", uri ? std::strlen(uri) : 0, &w->value);
            SumUnits(w->value.data(), w->value.size(), &w->counts.valueUnits, &w->counts.unitSum);
        },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* text, int length) {
        auto* w = static_cast<WideExpatState*>(user);
        DecodeUtf8(text, static_cast<std::size_t>(length), &w->text);
        SumUnits(w->text.data(), w->text.size(), &w->counts.textUnits, &w->counts.unitSum);
    });
    XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE);
    XML_ParserFree(parser);
    return st.counts;
}

const WideCounts& WideExpatCounts() {
    static const WideCounts counts = WideExpatPass(SaxDocument());
    return counts;
}

void CheckWide(const WideCounts& got) {
    const WideCounts& expected = WideExpatCounts();
    QV_BENCH_CHECK_EQ(got.elements, ExpatCounts().elements, "elements");
    QV_BENCH_CHECK_EQ(got.elements, expected.elements, "elements");
    QV_BENCH_CHECK_EQ(got.attributes, expected.attributes, "attributes");
    QV_BENCH_CHECK_EQ(got.valueUnits, expected.valueUnits, "UTF-16 units of attribute values");
    QV_BENCH_CHECK_EQ(got.textUnits, expected.textUnits, "UTF-16 units of text");
    QV_BENCH_CHECK_EQ(got.unitSum, expected.unitSum, "sum of the UTF-16 units");
}

void BM_SaxWide_Engine(benchmark::State& state) {
    const std::string& document = SaxDocument();
    WideCounts last;
    for (auto _ : state) {
        WideCountingHandler handler;
        ParseXmlFromMemory(document.data(), document.size(), &handler);
        last = handler.counts;
        benchmark::DoNotOptimize(last.unitSum);
    }
    CheckWide(last);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_SaxWide_Engine)->Unit(benchmark::kMillisecond);

void BM_SaxWide_Expat(benchmark::State& state) {
    const std::string& document = SaxDocument();
    WideCounts last;
    for (auto _ : state) {
        last = WideExpatPass(document);
        benchmark::DoNotOptimize(last.unitSum);
    }
    CheckWide(last);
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

// The elements of a sibling list and everything under it.
std::size_t EngineElements(const qvXmlNode* first) {
    std::size_t count = 0;
    for (const qvXmlNode* node = first; node; node = node->next) count += 1 + EngineElements(node->first_child);
    return count;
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
        state.PauseTiming();
        // The tree walked as pugixml's is (outside the time on both sides), and the reader's own count.
        elements = EngineElements(doc->root);
        QV_BENCH_CHECK_EQ(static_cast<std::size_t>(doc->node_count), elements, "elements counted by the reader");
        state.ResumeTiming();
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
        elements = PugiElements(dom);  // counted outside the time, as the engine's tree is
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
