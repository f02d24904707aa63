/*
 * Turns two spreadsheets into maps keyed by upper-cased car name and answers lookups from them.
 * Loading opens a workbook, copies its first worksheet's cells into the maps as plain numbers and
 * frees the workbook, so nothing in the maps refers to sheet memory. Lookups pass names through
 * the same Key function as loading, which is what makes them match in any case. The constructor
 * publishes the object through an atomic pointer before any table is loaded, so loading has to
 * finish before other threads read the maps.
 */
#include "game/vehicles/car/CarDataTables.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "engine/files/sheets/qv_XmlSheet.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

std::atomic<CarDataTables*> g_current{nullptr};

constexpr std::size_t kMaxNameLength = 255;

// A cell's text narrowed as the sheet reader narrows it (characters 255 and above become spaces); empty
// for a missing cell or one without text.
std::string Narrow(const qvSheetCell* cell) {
    std::string out;
    if (!cell || !cell->text) return out;
    out.reserve(cell->text->size());
    for (char16_t c : *cell->text) out.push_back(c < 255 ? static_cast<char>(c) : ' ');
    return out;
}

// The row's cell of the column (from 1), or null.
const qvSheetCell* CellAt(const qvSheetRow* row, int column) {
    // Cells are found by their own column number, not by their place in the chain, so a row may
    // leave columns out.
    for (const qvSheetCell* cell = row ? row->first_cell : nullptr; cell; cell = cell->next) {
        if (cell->column == column) return cell;
    }
    return nullptr;
}

bool HasText(const qvSheetCell* cell) { return cell && cell->text && !cell->text->empty(); }

// Reads the number at the start of the text and ignores what follows: "1.5x" gives 1.5, and text
// without a leading number gives 0.
float ParseFloat(const std::string& text) {
    float value = 0.0f;
    if (std::sscanf(text.c_str(), "%f", &value) != 1) return 0.0f;
    return value;
}

// Stops at the first character that is not part of a whole number, so "3.7" gives 3.
std::int32_t ParseInt(const std::string& text) {
    int value = 0;
    if (std::sscanf(text.c_str(), "%d", &value) != 1) return 0;
    return value;
}

// The rows of the first worksheet in order.
std::vector<const qvSheetRow*> Rows(const qvWorkbook* workbook) {
    std::vector<const qvSheetRow*> rows;
    const qvWorksheet* sheet = workbook ? workbook->first : nullptr;
    for (const qvSheetRow* row = sheet ? sheet->first_row : nullptr; row; row = row->next) rows.push_back(row);
    return rows;
}

// Frees the workbook when the reading is done.
struct WorkbookCloser {
    qvWorkbook* workbook;
    ~WorkbookCloser() { qv_Sheet_Free(workbook); }
};

}  // namespace

CarDataTables::CarDataTables() { g_current.store(this, std::memory_order_release); }

CarDataTables::~CarDataTables() {
    // The pointer is cleared only if it still names this object; a newer instance that has
    // registered itself since stays current.
    CarDataTables* self = this;
    g_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CarDataTables* CarDataTables::Current() { return g_current.load(std::memory_order_acquire); }

std::string CarDataTables::Key(const std::string& name) {
    // The cut comes before the lookup as well as the store, so names that differ only after 255
    // characters share one entry.
    std::string key = name.substr(0, kMaxNameLength);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

void CarDataTables::LoadCarStats(const char* path) {
    qvWorkbook* workbook = qv_Sheet_Load(path);
    if (!workbook) return;
    WorkbookCloser closer{workbook};
    ReadStats(workbook);
}

void CarDataTables::LoadCarTiers(const char* path) {
    qvWorkbook* workbook = qv_Sheet_Load(path);
    if (!workbook) return;
    WorkbookCloser closer{workbook};
    ReadTiers(workbook);
}

void CarDataTables::ReadStats(qvWorkbook* workbook) {
    for (const qvSheetRow* row : Rows(workbook)) {
        const std::string name = Narrow(CellAt(row, 1));
        if (name.empty()) continue;
        // Cells holding 1, 2, 3 and 4 in columns 2, 4, 6 and 8 are stored as {2, 1, 3, 4}. A row
        // lacking text in one of the four is skipped whole, and a later row with the same key
        // replaces the earlier one.
        const qvSheetCell* cells[4] = {CellAt(row, 2), CellAt(row, 4), CellAt(row, 6), CellAt(row, 8)};
        if (!std::all_of(std::begin(cells), std::end(cells), HasText)) continue;
        // Columns 3, 5 and 7 are never read; the second number is the first multiplier.
        m_stats[Key(name)] = {ParseFloat(Narrow(cells[1])), ParseFloat(Narrow(cells[0])), ParseFloat(Narrow(cells[2])),
                              ParseFloat(Narrow(cells[3]))};
    }
}

void CarDataTables::ReadTiers(qvWorkbook* workbook) {
    QV_ASSERT_MSG(workbook, "ReadTiers needs its workbook");
    const std::vector<const qvSheetRow*> rows = Rows(workbook);
    if (rows.empty()) return;
    // The tier rows: from the second row down to the first unusable cell of column 1 (missing, empty, 0
    // or the number of the row above).
    std::size_t tiers = 0;
    std::int32_t above = 0;
    // Column 1 reading 1, 2, 3, 3 below the heading gives three tiers, as the repeated 3 ends the
    // count.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const qvSheetCell* cell = CellAt(rows[r], 1);
        if (!HasText(cell)) break;
        const std::int32_t number = ParseInt(Narrow(cell));
        if (number == 0 || (r > 1 && number == above)) break;
        above = number;
        ++tiers;
    }
    const qvSheetRow* names = rows[0];
    int last_column = workbook->first ? workbook->first->column_count : 0;
    for (const qvSheetCell* cell = names->first_cell; cell; cell = cell->next)
        last_column = std::max(last_column, cell->column);
    // Points into m_tiers across iterations; inserting into a std::map does not move its existing
    // values.
    std::vector<TierList>* car = nullptr;
    for (int column = 2; column <= last_column; ++column) {
        const std::string name = Narrow(CellAt(names, column));
        if (!name.empty()) {
            car = &m_tiers[Key(name)];
            // A name met again, in this sheet or in a later load, starts over instead of adding to
            // its old lists.
            car->clear();
        } else if (!car) {
            continue;  // before the first named column
        }
        // A column without a heading adds a further list to the car named before it: headings A,
        // blank, B give A two lists and B one.
        TierList& list = car->emplace_back();
        bool started = false;
        // Blanks above the first value become zeros so that an index still equals its tier, while
        // a blank after it ends the list: blank, 5, 7, blank, 9 gives {0, 5, 7}.
        for (std::size_t r = 1; r <= tiers; ++r) {
            const qvSheetCell* cell = CellAt(rows[r], column);
            if (HasText(cell)) {
                list.push_back(ParseInt(Narrow(cell)));
                started = true;
            } else if (started) {
                break;
            } else {
                list.push_back(0);
            }
        }
    }
}

bool CarDataTables::FindCarStats(const std::string& name, Stats* out) const {
    QV_ASSERT_MSG(out, "FindCarStats needs its stats");
    const auto found = m_stats.find(Key(name));
    if (found == m_stats.end()) return false;
    *out = found->second;
    return true;
}

// A car with no lists counts as not found, so callers can clamp an index to size() - 1 without
// going below zero.
const std::vector<CarDataTables::TierList>* CarDataTables::FindLists(const std::string& name) const {
    const auto found = m_tiers.find(Key(name));
    if (found == m_tiers.end() || found->second.empty()) return nullptr;
    return &found->second;
}

bool CarDataTables::GetCarTierColumn(const std::string& name, int list, std::int32_t out[5]) const {
    std::fill(out, out + 5, 0);
    const std::vector<TierList>* lists = FindLists(name);
    if (!lists) return false;
    const TierList& chosen =
        (*lists)[static_cast<std::size_t>(std::clamp(list, 0, static_cast<int>(lists->size()) - 1))];
    // A list shorter than five leaves the remaining outputs at the zeros filled in above.
    std::copy_n(chosen.begin(), std::min<std::size_t>(5, chosen.size()), out);
    return true;
}

std::int32_t CarDataTables::GetCarTierValue(const std::string& name, int list, int tier) const {
    const std::vector<TierList>* lists = FindLists(name);
    // Negative tiers are turned away before the cast to an unsigned type. With {0, 5, 7}, tier 1
    // gives 5 and tier 3 gives 0.
    if (!lists || tier < 0) return 0;
    const TierList& chosen =
        (*lists)[static_cast<std::size_t>(std::clamp(list, 0, static_cast<int>(lists->size()) - 1))];
    return static_cast<std::size_t>(tier) < chosen.size() ? chosen[static_cast<std::size_t>(tier)] : 0;
}
