// Fuzzes the memory pool table, AutoPools.xml, which a mod can replace among the scripts: the input is
// the spreadsheet, read as the start-up reads it before it makes the pools. Properties checked: the read
// never fails on what the sheet holds; every row it keeps addresses size classes from 0 or 1 up, makes a
// pool of at least one element, and takes at most its share of the memory at start-up, the whole table
// at most the table's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/sheets/qv_XmlSheetWorkbook.h"
#include "engine/system/text/qv_WStringPool.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/app/MemoryPoolTable.h"

namespace {

constexpr std::size_t kQvFuzzTableBytes = 1 << 16;

std::string QvFuzzRow(const char* from, const char* to, const char* perBunch, const char* bunches) {
    return std::string("<Row><Cell><Data>") + from + "</Data></Cell><Cell><Data>" + to + "</Data></Cell><Cell><Data>" +
           perBunch + "</Data></Cell><Cell><Data>" + bunches + "</Data></Cell></Row>";
}

std::vector<std::string> QvFuzzTableSeeds() {
    const std::string head = "<?xml version=\"1.0\"?>\n<Workbook><Worksheet><Table>" + QvFuzzRow("From", "To", "Per", "Bunches");
    const std::string tail = "</Table></Worksheet></Workbook>\n";
    return {
        qv_fuzz::SampleFile("Data_Core/Content/SCRIPTS/AutoPools.xml"),
        head + QvFuzzRow("1", "16", "1024", "100000") + QvFuzzRow("17", "32", "2147483647", "2147483647") +
            QvFuzzRow("-5", "0", "1", "1") + QvFuzzRow(" 40 ", "4096", "8", "0") + tail,
        head + QvFuzzRow("1", "2", "x", "1") + "<Row><Cell><Data>3</Data></Cell></Row><Row/>" +
            QvFuzzRow("99999999999", "1", "1", "1") + tail,
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_WString_PoolInit();
    qv_fuzz::WriteSeedsIfAsked(QvFuzzTableSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzTableBytes) return 0;
    QV::XMLSSWorkbook workbook;
    if (workbook.LoadMemory(data, size) != 0) return 0;
    std::uint64_t total = 0;
    for (const MemoryPoolRange& range : MemoryPoolTable_Read(workbook, "AutoPools.xml")) {
        if (range.fromSize < 0 || range.toSize < 1 || range.fromSize > range.toSize) qv_fuzz::Fail("a row of no size class");
        if (range.elementsPerBunch < 1 || range.initialBunches < 0) qv_fuzz::Fail("a row of an empty pool");
        const std::uint64_t bytes = MemoryPoolTable_StartBytes(range);
        if (bytes > kQvMemoryPoolRowMostBytes) qv_fuzz::Fail("a row whose pool takes more than a row may at start");
        total += bytes;
        if (total > kQvMemoryPoolTableMostBytes) qv_fuzz::Fail("rows that take more than the table may at start");
    }
    return 0;
}
