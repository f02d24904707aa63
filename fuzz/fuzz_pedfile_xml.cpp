// Fuzzes the level's spawn file reader with arbitrary bytes, parsed from memory as the loader parses a
// file. The finished texts are counted and checked, never run as chunks: this drives the reader only.
// Properties checked: the reader never crashes; it hands over at most one text per SPAWN_SPEC end tag the
// input can hold, none longer than the bound; the population limit it leaves is never negative.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/files/xml/qv_XMLHandler.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedSpawnFile.h"

namespace {

std::vector<std::string> QvFuzzPedfileSeeds() {
    return {
        "<PEDS><COUNT number=\"50\"/><SPAWN_SPEC>CPedSpawnSpec:Set_Type(\"line\")</SPAWN_SPEC>"
        "<spawn_spec><SPAWN_SPEC>inner</SPAWN_SPEC>outer</spawn_spec><COUNT NUMBER='-3'/></PEDS>",
        "<PEDS><COUNT number=\"abc\"/><COUNT number=\"99999999999\"/><SPAWN_SPEC></SPAWN_SPEC>",
        "<SPAWN_SPEC><![CDATA[CPedSpawnSpec:Set_Count(3)]]></SPAWN_SPEC><COUNT/>",
    };
}

class QvFuzzPedfileReader : public _PedofileXMLHandler {
public:
    explicit QvFuzzPedfileReader(CPedManager& manager) : _PedofileXMLHandler(manager, "pedfile.xml") {}
    std::size_t specs = 0;

protected:
    void AddSpec(const String& text) override {
        if (text.size() > kMaxSpecText) qv_fuzz::Fail("a text longer than the bound");
        ++specs;
    }
};

CPedManager& Manager() {
    static CPedManager* manager = new CPedManager(nullptr, "");  // kept for the whole run
    return *manager;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzPedfileSeeds());
    // The faults of an input are logged (the XML layer's and the reader's): in a fuzzing run, to no file.
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 18) return 0;
    CPedManager& manager = Manager();
    manager.GetCounter().SetLimit(CPedCounter::kDefaultLimit);
    QvFuzzPedfileReader reader(manager);
    ParseXmlFromMemory(data, size, &reader);
    // A spawn spec needs at least "<SPAWN_SPEC/>" of the input.
    if (reader.specs > size / 13 + 1) qv_fuzz::Fail("more spawn specs than the input can hold");
    if (manager.GetCounter().Limit() < 0) qv_fuzz::Fail("a negative population limit");
    return 0;
}
