/*
 * Turns one race record into a CSV file and an XML workbook. Benchmark_WriteReport prepares the
 * folder and base name, then hands each writer function to WriteFile, which opens the stream and
 * reports whether it is still good afterwards. The CSV writer computes its averages here, while
 * the workbook leaves them to formulas, so WriteSummary depends on the column order of WriteFrames
 * and WriteResources and on sheet names built once in Benchmark_WriteWorkbook.
 * CBenchmarkSheetWriter holds nothing but the stream and checks no nesting: callers must pair each
 * begin with its end, between the workbook header and the workbook end.
 */
#include "game/debug/automation/BenchmarkReport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Frame records the timing lines never count: the first frames of a run carry its loading hitch.
constexpr std::size_t kQvSkippedTimingFrames = 2;
// The running total of periods up to which a frame belongs to the first group ("First 5secs").
constexpr std::int64_t kQvFirstGroupLimitMs = 4999;
// The sheet-name prefix: this many leading characters of the level, this many trailing of the race.
constexpr std::size_t kQvPrefixLevelChars = 16;
constexpr std::size_t kQvPrefixRaceChars = 2;
// Spreadsheet programs refuse longer sheet names.
constexpr std::size_t kQvMaxSheetName = 31;

// Raw markup, written without escaping. The XML declaration has to be the very first output, and
// the Workbook start tag, spread over several entries, stays open until WriteWorkbookEnd closes
// it. ActiveSheet 0 selects the first sheet written, which is Summary.
const char* const kQvWorkbookPrologue[] = {
    "<?xml version=\"1.0\"?>",
    "<?mso-application progid=\"Excel.Sheet\"?>",
    "<Workbook xmlns = \"urn:schemas-microsoft-com:office:spreadsheet\"",
    "  xmlns:o = \"urn:schemas-microsoft-com:office:office\"",
    "  xmlns:x = \"urn:schemas-microsoft-com:office:excel\"",
    "  xmlns:ss = \"urn:schemas-microsoft-com:office:spreadsheet\"",
    "  xmlns:html = \"http://www.w3.org/TR/REC-html40\">",
    "  <DocumentProperties xmlns = \"urn:schemas-microsoft-com:office:office\">",
    "  </DocumentProperties>",
    "\t  <ExcelWorkbook xmlns = \"urn:schemas-microsoft-com:office:excel\">",
    "\t\t  <ActiveSheet>0</ActiveSheet>",
    "\t\t  <ProtectStructure>False</ProtectStructure>",
    "\t\t  <ProtectWindows>False</ProtectWindows>",
    "\t  </ExcelWorkbook>",
    "\t  <Styles>",
    "\t\t  <Style ss:ID = \"Default\" ss:Name = \"Normal\">",
    "\t\t  <Alignment ss:Vertical = \"Bottom\"/>",
    "\t\t  <Borders/>",
    "\t\t  <Font ss:FontName = \"Calibri\" x:Family = \"Swiss\" ss:Size = \"11\" ss:Color = \"#000000\"/>",
    "\t\t  <Interior/>",
    "\t\t  <NumberFormat/>",
    "\t\t  <Protection/>",
    "\t\t  </Style>",
    "\t\t  <Style ss:ID = \"s62\">",
    "\t\t\t  <NumberFormat ss:Format = \"Scientific\"/>",
    "\t\t  </Style>",
    "\t  </Styles>",
};

// Cell texts and sheet names are escaped: a level, vehicle or configuration text holding "<" or "&" would
// otherwise leave a workbook that no spreadsheet program opens. The formulas carry their entities already
// and are written as they are.
std::string XmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the "&" of an entity just added is not escaped
    // again: "a<b&c" becomes "a&lt;b&amp;c".
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c; break;
        }
    }
    return out;
}

// A name part of a file name: separators, parent steps and control characters cannot leave the folder.
std::string SafeFileNamePart(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the "< 0x20" test;
        // the cast keeps the bytes of UTF-8 names from turning into "_".
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) {
            out += '_';
        } else if (c == '.' && i + 1 < text.size() && text[i + 1] == '.') {
            // A pair of dots is consumed together, so the byte length stays the same: "a..b" gives
            // "a__b", and "..." gives "__." because the last dot has no partner. Single dots are
            // kept.
            out += "__";
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A period of zero or less yields 0 instead of a division by zero, so the FPS column always holds
// a finite number. A period of 16 ms gives 62.5.
double FrameFps(std::int32_t periodMs) { return periodMs > 0 ? 1000.0 / periodMs : 0.0; }

// The cut takes characters off the end, where the suffix tells the sheets apart. With the present
// limits it does not act: 16 level and 2 race characters plus the 8 of "VRAM_Tex" make 26. Longer
// prefixes or suffixes must keep the names distinct after the cut.
std::string SheetName(const std::string& prefix, const char* suffix) {
    std::string name = prefix + suffix;
    if (name.size() > kQvMaxSheetName) name.resize(kQvMaxSheetName);
    return name;
}

void WriteSummary(CBenchmarkSheetWriter& w, const BenchmarkRaceData& race, const std::string& frames,
                  const std::string& textures, const std::string& buffers) {
    // Leaves the row open, unlike the formulas helper below, so that the caller can append cells
    // of another type, such as the numeric load time, and must then call EndRow itself.
    auto row = [&w](std::initializer_list<std::string> strings) {
        w.BeginRow();
        for (const std::string& s : strings) w.WriteStringCell(s);
    };
    auto formulas = [&w](const std::string& label, std::initializer_list<std::string> cells) {
        w.BeginRow();
        w.WriteStringCell(label);
        for (const std::string& f : cells) w.WriteFormulaCell(f);
        w.EndRow();
    };
    row({"Level", race.hasLevelRecord ? race.level : std::string(), race.hasLevelRecord ? race.race : std::string(),
         "LoadTime"});
    w.WriteNumberCell(race.loadTime);
    w.EndRow();
    w.BeginRow();
    w.WriteStringCell("Vehicles");
    for (const std::string& vehicle : race.vehicles) w.WriteStringCell(vehicle);
    w.EndRow();
    w.BeginRow();
    w.EndRow();
    row({"", "Total", "First 5 sec", "5 sec onwards"});
    w.EndRow();
    // References are in R1C1 style and relative to the cell holding them. The label fills column
    // 1, so "!C" in the Total cell means column 2 of the frames sheet (FPS), and in the next cell
    // column 3 (Cum. Period). COUNT ignores the title row because it is text. The last cell is the
    // total less the first group.
    formulas("nFrames", {"=COUNT(" + frames + "!C)", "=COUNTIF(" + frames + "!C, &quot;&lt;5000&quot;)", "=RC[-2]-RC[-1]"});
    // C[-1] steps back from column 2 to the Period column. The INDIRECT range starts at row 2,
    // below the titles, and takes its length from the count one row up: with 300 frames in the
    // first group it sums A2:A301.
    formulas("Total period", {"=SUM(" + frames + "!C[-1])",
                              "=SUM(INDIRECT(&quot;" + frames + "!A2:A&quot;&amp;(R[-1]C+1)))", "=RC[-2]-RC[-1]"});
    // From here on rows are found by distance: R[-1] is the total period and R[-2] the frame
    // count. Inserting or reordering rows in this block shifts what the formulas read.
    formulas("Av Period", {"=R[-1]C/R[-2]C", "=R[-1]C/R[-2]C", "=R[-1]C/R[-2]C"});
    formulas("Av FPS", {"=1000/R[-1]C", "=1000/R[-1]C", "=1000/R[-1]C"});
    // R[-4] reaches back to the nFrames row, so the three rows between must stay in place.
    formulas("Std Dev (FPS)", {"=STDEV(" + frames + "!C)", "=STDEV(INDIRECT(&quot;" + frames + "!B2:B&quot;&amp;(R[-4]C)))",
                               "=STDEV(INDIRECT(&quot;" + frames + "!B&quot;&amp;(R[-4]C[-1])&amp;&quot;:B&quot;&amp;(R[-4]C[-2])))"});
    for (int i = 0; i < 3; ++i) {
        w.BeginRow();
        w.EndRow();
    }
    row({"VRAM", "Bytes", "KB", "MB", "GB"});
    w.EndRow();
    // The label is in column 1, so "!C" points at column 2 of the resource sheet, where
    // WriteResources puts the byte sizes. Each further cell divides its left neighbour by 1024,
    // giving KB, MB and GB.
    formulas("Texture Total", {"=SUM(" + textures + "!C)", "=RC[-1]/1024", "=RC[-1]/1024", "=RC[-1]/1024"});
    formulas("Buffer Total", {"=SUM(" + buffers + "!C)", "=RC[-1]/1024", "=RC[-1]/1024", "=RC[-1]/1024"});
    formulas("TOTAL", {"=SUM(R[-2]C:R[-1]C)", "=SUM(R[-2]C:R[-1]C)", "=SUM(R[-2]C:R[-1]C)", "=SUM(R[-2]C:R[-1]C)"});
}

// The first three columns and the single title row are fixed by the formulas in WriteSummary:
// period in A, FPS in B, cumulative period in C, data from row 2. The empty seventh cell separates
// position from direction and must appear in titles and data alike.
void WriteFrames(CBenchmarkSheetWriter& w, const BenchmarkRaceData& race) {
    w.BeginRow();
    for (const char* title : {"Period (ms)", "FPS", "Cum. Period", "PosX", "PosY", "PosZ", "", "ForwardX", "ForwardY", "ForwardZ"})
        w.WriteStringCell(title);
    w.EndRow();
    std::int64_t cumulative = 0;
    for (const BenchmarkFrame& frame : race.frames) {
        w.BeginRow();
        w.WriteNumberCell(frame.periodMs);
        w.WriteNumberCell(FrameFps(frame.periodMs));
        w.WriteNumberCell(static_cast<double>(cumulative));
        for (float v : frame.position) w.WriteNumberCell(v);
        w.WriteStringCell("");
        for (float v : frame.forward) w.WriteNumberCell(v);
        w.EndRow();
        // Added after the row is written, so the third column holds the time at which a frame
        // starts: periods 20, 30, 25 give 0, 20, 50. COUNTIF "<5000" thus counts a frame that
        // starts before five seconds even if it ends later.
        cumulative += frame.periodMs;
    }
}

// Walks the tree depth first and flattens it to one row per value. A table gets no row of its own
// but adds its name and a dot to the path, so "width" inside "video" is listed as "video.width".
void WriteConfigNode(CBenchmarkSheetWriter& w, const QV::CDataObject& node, const std::string& path) {
    for (const auto& child : node.GetNamedChildren()) {
        if (child->IsTable()) {
            WriteConfigNode(w, *child, path + child->GetName() + ".");
            continue;
        }
        w.BeginRow();
        w.WriteStringCell(path + child->GetName());
        switch (child->GetType()) {
            case QV::CDataObject::kBool: w.WriteStringCell(child->GetBool() ? "true" : "false"); break;
            case QV::CDataObject::kInt: w.WriteNumberCell(child->GetInt()); break;
            case QV::CDataObject::kDouble: w.WriteNumberCell(child->GetDouble()); break;
            case QV::CDataObject::kString: w.WriteStringCell(child->GetString()); break;
            // A value of any other type keeps its row with the name alone, so the entry remains
            // visible in the sheet.
            default: break;
        }
        w.EndRow();
    }
}

// A name with several sizes gets one row for each, repeating the name; a name with an empty list
// gets none. The size must stay in the second column, which the VRAM totals add up.
void WriteResources(CBenchmarkSheetWriter& w, const std::map<std::string, std::vector<std::uint64_t>>& resources) {
    for (const auto& [name, sizes] : resources) {
        for (std::uint64_t size : sizes) {
            w.BeginRow();
            w.WriteStringCell(name);
            w.WriteNumberCell(static_cast<double>(size));
            w.EndRow();
        }
    }
}

// Opens the file for writing (created or truncated); a file that cannot be opened is logged and skipped.
bool WriteFile(const std::string& path, void (*write)(std::ostream&, const BenchmarkRaceData&),
               const BenchmarkRaceData& race) {
    // Binary mode keeps line ends as a bare "\n" on every platform. Truncation means a later run
    // with the same base name replaces the earlier report.
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out) {
        qv_Log("Benchmark report: %s cannot be written; skipped", path.c_str());
        return false;
    }
    write(out, race);
    // The writers end their lines with std::endl, which flushes, so a failed disk write has
    // already marked the stream when it is tested here.
    return static_cast<bool>(out);
}

}  // namespace

// ---- Writer ------------------------------------------------------------------------------------------------

void CBenchmarkSheetWriter::Line(const std::string& text) { m_out << text << std::endl; }

void CBenchmarkSheetWriter::WriteWorkbookHeader() {
    for (const char* line : kQvWorkbookPrologue) Line(line);
}

// Opens two elements, Worksheet and its Table; EndWorksheet closes them in reverse order. Rows are
// valid only in between.
void CBenchmarkSheetWriter::BeginWorksheet(const std::string& name) {
    Line("  <Worksheet ss:Name=\"" + XmlEscaped(name) + "\">");
    Line("    <Table ss:DefaultRowHeight=\"15\">");
}

void CBenchmarkSheetWriter::EndWorksheet() {
    Line("</Table>");
    Line("</Worksheet>");
}

void CBenchmarkSheetWriter::BeginRow() { Line("<Row ss:AutoFitHeight=\"0\">"); }
void CBenchmarkSheetWriter::EndRow() { Line("</Row>"); }

void CBenchmarkSheetWriter::WriteStringCell(const std::string& text) {
    Line("<Cell><Data ss:Type=\"String\">" + XmlEscaped(text) + "</Data></Cell>");
}

void CBenchmarkSheetWriter::WriteNumberCell(double value) {
    Line("<Cell><Data ss:Type=\"Number\">" + Benchmark_Number(value) + "</Data></Cell>");
}

void CBenchmarkSheetWriter::WriteFormulaCell(const std::string& formula) {
    Line("<Cell ss:Formula=\"" + formula + "\"><Data ss:Type=\"Number\"/></Cell>");
}

void CBenchmarkSheetWriter::WriteWorkbookEnd() { Line("</Workbook>"); }

// ---- Names and numbers ---------------------------------------------------------------------------------------

std::string Benchmark_SheetPrefix(const BenchmarkRaceData& race) {
    if (!race.hasLevelRecord) return std::string();
    std::string prefix = race.level.substr(0, kQvPrefixLevelChars);
    // The size test comes first because subtracting 2 from a shorter unsigned length would wrap
    // around. Level "Coast" with race "Race07" gives "Coast07", and so the sheet "Coast07Frames".
    prefix += race.race.size() < kQvPrefixRaceChars ? race.race : race.race.substr(race.race.size() - kQvPrefixRaceChars);
    return prefix;
}

std::string Benchmark_ReportBaseName(const std::string& folder, const BenchmarkRaceData& race) {
    std::string base = folder;
    if (!base.empty()) base += '\\';
    base += "benchmarking";
    // Only the level and race are cleaned; the folder is taken as given, since its separators are
    // wanted. Folder "diag", level "Coast" and race "R1" give "diag\benchmarking_Coast_R1".
    if (race.hasLevelRecord) base += "_" + SafeFileNamePart(race.level) + "_" + SafeFileNamePart(race.race);
    return base;
}

std::string Benchmark_CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        // A quote inside a quoted field is doubled, so the text a,"b" is written as "a,""b""".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string Benchmark_Number(double value) {
    // A fresh stream keeps precision or flags set on the output stream from affecting the numbers.
    // Larger values are rounded and switch to exponent form: 1048576 becomes 1.04858e+06.
    std::ostringstream text;
    text << value;
    return text.str();
}

// ---- The two files -----------------------------------------------------------------------------------------

void Benchmark_WriteCsv(std::ostream& out, const BenchmarkRaceData& race) {
    out << "Level," << Benchmark_CsvField(race.level + ":" + race.race) << ", " << Benchmark_Number(race.loadTime)
        << std::endl;
    out << "Vehicles,";
    for (const std::string& vehicle : race.vehicles) out << Benchmark_CsvField(vehicle) << ":";
    out << std::endl;
    std::int64_t total = 0;
    std::int64_t count[2] = {};
    std::int64_t sum[2] = {};
    // With two frames or fewer the loop does not run and no timing lines appear. The workbook
    // formulas have no such skip, so averages in the two files can differ.
    for (std::size_t i = kQvSkippedTimingFrames; i < race.frames.size(); ++i) {
        const std::int32_t period = race.frames[i].periodMs;
        if (period == 0) continue;
        // The group follows from the total before this frame is added, that is, from its start
        // time. With 40 ms frames the 125th starts at 4960 and is still in the first group; the
        // 126th starts at 5000 and opens the second.
        const int group = total <= kQvFirstGroupLimitMs ? 0 : 1;
        ++count[group];
        sum[group] += period;
        total += period;
    }
    const char* const names[2] = {"First 5secs", "5secs on"};
    for (int group = 0; group < 2; ++group) {
        // An empty group is left out, which also keeps the division below from dividing by zero.
        if (count[group] == 0 || sum[group] == 0) continue;
        // Frames divided by time, not the mean of the per-frame rates: periods of 10 and 30 ms
        // give 2000 / 40 = 50, where averaging 100 and 33.3 would give 66.7.
        out << names[group] << "," << Benchmark_Number(1000.0 * static_cast<double>(count[group]) / static_cast<double>(sum[group]))
            << std::endl;
    }
    out << "Period (ms), FPS" << ",," << "PosX,PosY,PosZ" << ",," << "ForwardX,ForwardY,ForwardZ" << std::endl;
    // Lists every frame, including those left out of the averages above. The doubled commas make
    // empty columns that line up with those in the title line.
    for (const BenchmarkFrame& frame : race.frames) {
        out << frame.periodMs << "," << Benchmark_Number(FrameFps(frame.periodMs)) << ",," << Benchmark_Number(frame.position[0])
            << "," << Benchmark_Number(frame.position[1]) << "," << Benchmark_Number(frame.position[2]) << ",,"
            << Benchmark_Number(frame.forward[0]) << "," << Benchmark_Number(frame.forward[1]) << ","
            << Benchmark_Number(frame.forward[2]) << std::endl;
    }
}

void Benchmark_WriteWorkbook(std::ostream& out, const BenchmarkRaceData& race) {
    CBenchmarkSheetWriter w(out);
    const std::string prefix = Benchmark_SheetPrefix(race);
    // These three names serve both as sheet titles and inside the Summary formulas, so each must
    // be built once and used in both places.
    const std::string frames = SheetName(prefix, "Frames");
    const std::string textures = SheetName(prefix, "VRAM_Tex");
    const std::string buffers = SheetName(prefix, "VRAM_Buf");
    w.WriteWorkbookHeader();
    w.BeginWorksheet(SheetName(prefix, "Summary"));
    WriteSummary(w, race, frames, textures, buffers);
    w.EndWorksheet();
    w.BeginWorksheet(frames);
    WriteFrames(w, race);
    w.EndWorksheet();
    w.BeginWorksheet(SheetName(prefix, "Config"));
    // A null configuration leaves the Config sheet in place but empty, so the set of sheets does
    // not change.
    if (race.config) WriteConfigNode(w, *race.config, std::string());
    w.EndWorksheet();
    w.BeginWorksheet(textures);
    WriteResources(w, race.textures);
    w.EndWorksheet();
    w.BeginWorksheet(buffers);
    WriteResources(w, race.buffers);
    w.EndWorksheet();
    w.WriteWorkbookEnd();
}

bool Benchmark_WriteReport(const std::string& folder, const BenchmarkRaceData& race) {
    std::string diskFolder = folder;
    for (char& c : diskFolder)
        if (c == '\\') c = '/';
    if (!diskFolder.empty()) {
        std::error_code error;
        // The error_code overload reports failure instead of throwing, and a folder that already
        // exists is no error. After a failure the run goes on, and WriteFile then decides for each
        // file whether it can be opened.
        std::filesystem::create_directories(diskFolder, error);
        if (error) qv_Log("Benchmark report: folder %s cannot be made (%s)", folder.c_str(), error.message().c_str());
    }
    std::string base = Benchmark_ReportBaseName(folder, race);
    // Changes only the folder part and the joining separator, because backslashes in the level and
    // race have already become "_".
    for (char& c : base)
        if (c == '\\') c = '/';
    const bool csv = WriteFile(base + ".csv", &Benchmark_WriteCsv, race);
    // Kept as a separate statement so that the workbook is attempted even when the CSV failed;
    // calling both within one "&&" would skip it.
    const bool workbook = WriteFile(base + ".xml", &Benchmark_WriteWorkbook, race);
    return csv && workbook;
}
