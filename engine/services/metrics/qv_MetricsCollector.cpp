/*
 * Gathers metric records in a fixed-size table and turns them into a SOAP message that is queued
 * as an HTTP POST or dropped. The Add functions build a Metric and pass it to AddMetric, which
 * merges it into an equal record or stores it in a free slot. Flush asks the URL provider for a
 * target, has BuildMessage write the table out and then empties it; a full table, a changed client
 * id, Tick, a call from the game or a saturated count or time can trigger it. All of this works on
 * one collector, which exists between Init and Shutdown, plus a suspended flag that outlives it.
 */
#include "engine/services/metrics/qv_MetricsCollector.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/services/metrics/qv_HttpRequest.h"
#include "engine/services/metrics/qv_MetricsManager.h"
#include "engine/services/metrics/qv_SoapRequestBody.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/time/qv_DateTime.h"

namespace QV::Metrics {
namespace {

constexpr int kCollectorLog = 1;
// Serves both as the ceiling of a count or time and as the signal that the record has reached it
// and the table must go.
constexpr std::uint32_t kLimit = 0xFFFFFFFFu;

// The table is filled from both ends: sorted, mergeable records grow up from slot 0, and Duplicate
// records grow down from the last slot. With capacity 8, three sorted records and two duplicates
// take slots 0-2 and 6-7.
struct Collector {
    int platform = 0;
    int region = 0;
    int language = 0;
    std::uint8_t clientId[16] = {};
    std::uint8_t userId[16] = {};
    std::uint32_t userLow = 0;
    std::uint32_t userHigh = 0;
    std::uint32_t interval = 0;
    UrlProvider urlProvider = nullptr;
    std::uint32_t disabled = 0;
    std::uint32_t sinceTimer = 0;
    std::uint32_t capacity = 0;
    int count = 0;
    std::vector<Metric> table;
    // Stored records by mode; the Duplicate entry marks where the upper part of the table begins.
    std::uint32_t perMode[kModeCount] = {};
    DateTime start;  // year 0: not started
};

// Holds null until Init and again after Shutdown, so callers test it before use.
std::unique_ptr<Collector>& Instance() {
    static std::unique_ptr<Collector> collector;
    return collector;
}
// Kept outside the collector, so it can be set before Init and is not reset by Shutdown.
bool g_suspended = false;

// A null id counts as all zero, that is, as no client.
bool IsZero(const std::uint8_t* id) {
    if (!id) return true;
    for (int i = 0; i < 16; ++i) {
        if (id[i]) return false;
    }
    return true;
}

int SortedCount(const Collector& c) { return c.count - static_cast<int>(c.perMode[kModeDuplicate]); }

// The slots are emptied but not removed, so the table keeps its capacity. Clearing start makes the
// next stored record begin a new time base. Client id, user and timer stay.
void ClearTable(Collector& c) {
    for (Metric& m : c.table) m.Clear();
    std::memset(c.perMode, 0, sizeof c.perMode);
    c.count = 0;
    c.start = DateTime{};
}

// Sends the table if there is a client id, a URL and no suspension. Otherwise a forced flush
// throws the records away, because its caller needs the room, and an unforced one keeps them for a
// later try. Without a URL provider the URL stays empty, which leads to the same choice.
void Flush(Collector& c, const std::uint8_t* clientId, int reason, bool force) {
    if (c.count == 0 || (g_suspended && !force)) return;
    std::string url;
    if (c.urlProvider) c.urlProvider(&url, reason);
    if (!IsZero(clientId) && !g_suspended && !url.empty()) {
        std::uint8_t kept[16];
        std::memcpy(kept, c.clientId, 16);
        // BuildMessage reads the client id from the collector, so the given one is put in place
        // just for that call and the current one is restored after it.
        std::memcpy(c.clientId, clientId, 16);
        // Must come before ClearTable, which resets the start time that ElapsedMs measures from as
        // well as the records.
        const std::string message = BuildMessage(ElapsedMs());
        std::memcpy(c.clientId, kept, 16);
        SoapRequestBody body;
        body.WriteRaw(message.c_str());
        auto request = std::make_unique<HttpRequest>(url.c_str(), body);
        request->SetHeader("Content-Type", "text/xml; charset=utf-8");
        request->SetHeader("SOAPAction", "\"M/I/RM\"");
        // Ownership passes only when queueing succeeds; otherwise the unique_ptr destroys the
        // request.
        if (request->QueueWithManager()) request.release();  // the manager owns it now
        ClearTable(c);
    } else if (force) {
        ClearTable(c);
    }
}

}  // namespace

// The bound is written out by hand here and in the three functions below, so a new name needs its
// array entry and a higher bound together.
const char* PlatformName(int code) {
    static const char* const kNames[] = {"PC", "PS3", "X360", "IOS", "Android", "PS4", "XOne", "IOS64"};
    return code >= 0 && code < 8 ? kNames[code] : "[INVALID]";
}
const char* RegionName(int code) {
    static const char* const kNames[] = {"None", "North America", "Japan", "Europe", "Rest of Asia", "Rest of World"};
    return code >= 0 && code < 6 ? kNames[code] : "[INVALID]";
}
const char* LanguageName(int code) {
    static const char* const kNames[] = {"English", "French",  "German",  "Italian",     "Spanish",    "Japanese",
                                         "Korean",  "Russian", "BrazPor", "ChineseSimp", "ChineseTrad"};
    return code >= 0 && code < 11 ? kNames[code] : "[INVALID]";
}
const char* ReasonName(int reason) {
    static const char* const kNames[] = {"New ClientId", "Buffer Full", "Auto Timer", "Count Limit",
                                         "Time Limit",   "From Game",   "Shutdown"};
    return reason >= 0 && reason < 7 ? kNames[reason] : "[INVALID]";
}

// Prints the bytes in array order, without swapping the leading groups, as 8-4-4-4-12 lowercase
// digits. Null gives all zeros.
std::string GuidText(const std::uint8_t* bytes) {
    std::string out;
    for (int i = 0; i < 16; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", bytes ? bytes[i] : 0);
        out += pair;
        if (i == 3 || i == 5 || i == 7 || i == 9) out += '-';
    }
    return out;
}

// Returns false and leaves the log hook alone if a collector already exists. The new collector is
// published only after it has been filled in.
bool Init(std::uint32_t autoUploadIntervalMs, std::uint32_t capacity, LogHook logHook) {
    if (Instance()) return false;
    auto c = std::make_unique<Collector>();
    const int country = qv_Locale_GetCountry();
    // The country code is first reduced to a class and the class to a region code of RegionName:
    // country 3 becomes class 1 and region 1 (North America), country 10 becomes class 4 and
    // region 2 (Japan). Country 0 and unlisted ones end as region 5.
    int regionClass = 8;
    if (country == 0) regionClass = 0;
    else if (country == 3) regionClass = 1;
    else if ((country >= 1 && country <= 2) || (country >= 4 && country <= 9)) regionClass = 3;
    else if (country == 10) regionClass = 4;
    else if (country == 11 || country == 12) regionClass = 7;
    switch (regionClass) {
        case 1: c->region = 1; break;
        case 3: c->region = 3; break;
        case 4: c->region = 2; break;
        case 7: c->region = 4; break;
        default: c->region = 5; break;
    }
    // Maps the locale's language numbers to the codes of LanguageName. The two orders differ: 4
    // stays 4 (Spanish) but 5 becomes 3 (Italian), and 7 and 12 share code 8. Unlisted languages
    // are reported as English.
    switch (qv_Locale_GetLanguage()) {
        case 2: c->language = 1; break;
        case 3: c->language = 2; break;
        case 4: c->language = 4; break;
        case 5: c->language = 3; break;
        case 7: case 12: c->language = 8; break;
        case 8: c->language = 5; break;
        case 10: c->language = 6; break;
        case 11: c->language = 7; break;
        case 13: c->language = 9; break;
        case 14: c->language = 10; break;
        default: c->language = 0; break;
    }
    c->interval = autoUploadIntervalMs;
    c->capacity = capacity;
    // The table gets its full size once and is not resized later, so slot indexes and the pointers
    // given out by GetRecord hold until Shutdown.
    c->table.resize(capacity);
    Instance() = std::move(c);
    qv_Services_SetLogHook(logHook);
    return true;
}

// Discards whatever is still in the table; nothing is sent from here.
void Shutdown() { Instance().reset(); }
bool Exists() { return static_cast<bool>(Instance()); }

// Milliseconds since the first record of the current table. It gives 0 without a collector, a
// start time or a readable clock, and also when the clock was set back behind the start. Longer
// spans stop at kLimit, about 49.7 days, instead of wrapping.
std::uint32_t ElapsedMs() {
    const Collector* c = Instance().get();
    if (!c || c->start.year == 0) return 0;
    DateTime now;
    if (!now.SetToNowWithYearDay()) return 0;
    const std::int64_t ms = DateTime::MillisecondsBetween(now, c->start);
    if (ms < 0) return 0;
    return ms > static_cast<std::int64_t>(kLimit) ? kLimit : static_cast<std::uint32_t>(ms);
}

// Returns true once the report is merged or stored, even if the table is flushed right afterwards.
// A null client id is treated as all zero.
bool AddMetric(const std::uint8_t* clientId, const Metric& metric) {
    Collector* c = Instance().get();
    if (!c || c->disabled) return false;
    const int mode = metric.Mode();
    // The type word has room for modes up to 15, and a mode past the last one would index beyond
    // perMode.
    if (mode >= kModeCount || metric.Type() >= kTypeCount) return false;
    std::uint8_t id[16] = {};
    if (clientId) std::memcpy(id, clientId, 16);
    // A message carries a single client id, so records of the previous client are flushed before
    // the new id takes its place.
    if (std::memcmp(id, c->clientId, 16) != 0) {
        if (!IsZero(c->clientId) && c->count > 0 && !g_suspended) Flush(*c, c->clientId, kReasonNewClientId, false);
        std::memcpy(c->clientId, id, 16);
    }
    if (c->capacity == 0) return false;
    // Being forced, this empties the table even when nothing can be sent, so a free slot is
    // certain below. It has to precede SortedCount, whose result it changes.
    if (static_cast<std::uint32_t>(c->count) == c->capacity) Flush(*c, c->clientId, kReasonBufferFull, true);

    int slot = 0;
    const int sorted = SortedCount(*c);
    if (mode != kModeDuplicate) {
        // Finds the first record not less than the new one. With four records and a place after
        // index 2, mid 2 moves lo to 3, mid 3 moves hi to 3, and the search ends at 3.
        int lo = 0, hi = sorted;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (c->table[static_cast<std::size_t>(mid)].Compare(metric) < 0) lo = mid + 1;
            else hi = mid;
        }
        // Merging in place keeps the table sorted, since Compare ignores the value except in mode
        // Create, where merging does not change it.
        if (lo < sorted && c->table[static_cast<std::size_t>(lo)].Compare(metric) == 0) {
            Metric& record = c->table[static_cast<std::size_t>(lo)];
            if (!CombineMetric(record, metric)) return false;
            record.SetCount(record.Count() + 1);
            record.SetTime(ElapsedMs());
            // Flushing at the limit keeps the count from wrapping to 0 on the next repeat. If both
            // limits are reached, the time is given as the reason.
            if (record.Count() == kLimit || record.Time() == kLimit) {
                Flush(*c, c->clientId, record.Time() == kLimit ? kReasonTimeLimit : kReasonCountLimit, true);
            }
            return true;
        }
        // Runs from the top down, because going upward would copy the first record over all the
        // others. Slot sorted is free, as the table is not full and duplicates sit above it.
        for (int i = sorted; i > lo; --i) {
            c->table[static_cast<std::size_t>(i)] = c->table[static_cast<std::size_t>(i - 1)];
        }
        slot = lo;
    } else {
        // With capacity 8 and two duplicates in slots 7 and 6, the next one goes to slot 5.
        slot = static_cast<int>(c->capacity) - static_cast<int>(c->perMode[kModeDuplicate]) - 1;
    }
    // The first record sets the time base, and must do so before ElapsedMs is called for it. If
    // the clock fails, start keeps year 0 and times read as 0.
    if (c->count == 0) {
        if (!c->start.SetToNowWithYearDay()) {
            qv_Services_Log(1, kCollectorLog, "Metrics::AddMetric - Failed to get system time.");
            c->start = DateTime{};
        }
    }
    Metric& stored = c->table[static_cast<std::size_t>(slot)];
    stored.Assign(metric);
    stored.SetCount(1);
    stored.SetTime(ElapsedMs());
    // Both counters must change together, since SortedCount subtracts one from the other.
    ++c->count;
    ++c->perMode[mode];
    if (stored.Time() == kLimit && !g_suspended) Flush(*c, c->clientId, kReasonTimeLimit, false);
    return true;
}

// Uses the clientId parameter of the function it is expanded in. Checking for a collector first
// avoids building a metric, and running the checks in Build, when there is nowhere to put it.
#define QV_METRICS_ADD(builder, ...)             \
    if (!Instance()) return false;               \
    Metric m;                                    \
    m.builder(__VA_ARGS__);                      \
    return AddMetric(clientId, m)

bool AddInt(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high,
            const char* label) {
    QV_METRICS_ADD(SetInt, mode, id, low, high, label);
}
bool AddFloat(const std::uint8_t* clientId, int mode, std::uint32_t id, float value, const char* label) {
    QV_METRICS_ADD(SetFloat, mode, id, value, label);
}
bool AddString(const std::uint8_t* clientId, int mode, std::uint32_t id, const char* text, const char* label) {
    QV_METRICS_ADD(SetString, mode, id, text, label);
}
bool AddPacked64(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high,
                 const char* label) {
    QV_METRICS_ADD(SetPacked64, mode, id, low, high, label);
}
bool AddPacked32x2(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t first, std::uint32_t second,
                   const char* label) {
    QV_METRICS_ADD(SetPacked32x2, mode, id, first, second, label);
}
bool AddPacked32x16x16(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b,
                       std::uint16_t c, const char* label) {
    QV_METRICS_ADD(SetPacked32x16x16, mode, id, a, b, c, label);
}
bool AddPacked16x4(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint16_t a, std::uint16_t b,
                   std::uint16_t c, std::uint16_t d, const char* label) {
    QV_METRICS_ADD(SetPacked16x4, mode, id, a, b, c, d, label);
}
bool AddPacked32x16x8x8(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b,
                        std::uint8_t c, std::uint8_t d, const char* label) {
    QV_METRICS_ADD(SetPacked32x16x8x8, mode, id, a, b, c, d, label);
}
bool AddPacked8x8(const std::uint8_t* clientId, int mode, std::uint32_t id, const std::uint8_t bytes[8],
                  const char* label) {
    QV_METRICS_ADD(SetPacked8x8, mode, id, bytes, label);
}
#undef QV_METRICS_ADD

// An interval of 0 turns the timer off. It restarts from 0 even if nothing was sent, and any
// excess is dropped: with interval 1000 and ticks of 400, the third tick reaches 1200, flushes,
// and the extra 200 is not carried over.
void Tick(std::uint32_t elapsedMs) {
    Collector* c = Instance().get();
    if (!c || c->interval == 0) return;
    c->sinceTimer += elapsedMs;
    if (c->sinceTimer < c->interval) return;
    if (!IsZero(c->clientId) && c->count > 0 && !g_suspended) Flush(*c, c->clientId, kReasonAutoTimer, false);
    c->sinceTimer = 0;
}

// Sends under the caller's id, which need not be the collector's current one; Flush puts the
// current one back.
void FlushFromGame(const std::uint8_t* clientId) {
    Collector* c = Instance().get();
    if (!c || IsZero(clientId) || c->count == 0 || g_suspended) return;
    Flush(*c, clientId, kReasonFromGame, false);
}

// The flush has to come first: BuildMessage reads the user at the time of sending, so setting the
// new user earlier would credit the old user's records to them.
void SetUser(const std::uint8_t* clientId, const std::uint8_t* userId, std::uint32_t low, std::uint32_t high) {
    FlushFromGame(clientId);
    SetUserNoFlush(userId, low, high);
}

void ClearUser(const std::uint8_t* clientId) {
    FlushFromGame(clientId);
    if (Collector* c = Instance().get()) {
        std::memset(c->userId, 0, 16);
        c->userLow = c->userHigh = 0;
    }
}

void SetUserNoFlush(const std::uint8_t* userId, std::uint32_t low, std::uint32_t high) {
    Collector* c = Instance().get();
    if (!c) return;
    if (userId) {
        std::memcpy(c->userId, userId, 16);
    } else {
        std::memset(c->userId, 0, 16);
    }
    c->userLow = low;
    c->userHigh = high;
}

// The outputs are filled whenever a collector exists, but the result is true only if both the id
// and the number are non-zero. BuildMessage leaves out the user elements otherwise.
bool GetUser(std::uint8_t* userId, std::uint64_t* number) {
    const Collector* c = Instance().get();
    if (!c) return false;
    if (userId) std::memcpy(userId, c->userId, 16);
    // The halves are joined with high on top: high 1 and low 2 give 4294967298.
    const std::uint64_t n = (static_cast<std::uint64_t>(c->userHigh) << 32) | c->userLow;
    if (number) *number = n;
    return !IsZero(c->userId) && n != 0;
}

// Has no effect before Init, and a new collector starts without a provider.
void SetUrlProvider(UrlProvider provider) {
    if (Collector* c = Instance().get()) c->urlProvider = provider;
}
// While suspended, reports are still collected, but a flush sends nothing: an unforced one keeps
// the records and a forced one, as for a full table, discards them.
void SetSuspended(bool suspended) { g_suspended = suspended; }
bool IsSuspended() { return g_suspended; }

// Like SetRegion and SetLanguage, stores the code unchecked and does nothing without a collector.
// The region and language replace what Init derived from the locale.
void SetPlatform(int code) {
    if (Collector* c = Instance().get()) c->platform = code;
}
// -1 means no collector, since 0 is a valid code.
int GetPlatform() { return Instance() ? Instance()->platform : -1; }
void SetRegion(int code) {
    if (Collector* c = Instance().get()) c->region = code;
}
int GetRegion() { return Instance() ? Instance()->region : -1; }
void SetLanguage(int code) {
    if (Collector* c = Instance().get()) c->language = code;
}
int GetLanguage() { return Instance() ? Instance()->language : -1; }
std::uint32_t GetCapacity() { return Instance() ? Instance()->capacity : 0; }
int GetCount() { return Instance() ? Instance()->count : 0; }

// The index is a table slot, not a running record number, so free slots between the sorted records
// and the duplicates give false. The value pointer refers to the table itself, and its contents
// change with later adds and flushes.
bool GetRecord(int index, std::uint32_t* typeWord, const Metric** value, std::uint32_t* count, std::uint32_t* time,
               std::string* label) {
    const Collector* c = Instance().get();
    if (!c || index < 0 || static_cast<std::uint32_t>(index) >= c->capacity) return false;
    const Metric& m = c->table[static_cast<std::size_t>(index)];
    if (m.IsEmpty()) return false;
    if (typeWord) *typeWord = m.TypeWord();
    if (value) *value = &m;
    if (count) *count = m.Count();
    if (time) *time = m.Time();
    if (label) *label = m.Label();
    return true;
}

// Decimal digits in the order month, day, hour, minute, second, without the year. The largest,
// 1231235959, still fits 32 bits. A clock failure gives 0.
std::uint32_t LocalTimeStamp32() {
    DateTime now;
    if (!now.SetToNow()) return 0;
    return static_cast<std::uint32_t>(now.month) * 100000000u + now.day * 1000000u + now.hour * 10000u +
           now.minute * 100u + now.second;
}

// Each field moves the number up two decimal digits and the milliseconds three, so stamps sort by
// time and keep the year, unlike the 32-bit form.
std::uint64_t LocalTimeStamp64() {
    DateTime now;
    if (!now.SetToNow()) return 0;
    std::uint64_t v = now.year;
    for (const int field : {static_cast<int>(now.month), static_cast<int>(now.day), static_cast<int>(now.hour),
                            static_cast<int>(now.minute), static_cast<int>(now.second)}) {
        v = v * 100 + static_cast<std::uint64_t>(field);
    }
    return v * 1000 + now.millisecond;
}

namespace {

// Writes one record, with its elements in alphabetical order. The value goes into an element
// chosen by type: F for Float, S for String, and V for Int (signed) and the packed types
// (unsigned).
void WriteRecord(SoapRequestBody& b, const Metric& m, std::uint32_t sendTime) {
    b.TagOpen("a:BD");
    b.TagOpen("d4p1:B");
    b.WriteInt(m.Mode());
    b.TagClose();
    b.TagOpen("d4p1:C");
    b.WriteUInt(m.Count());
    b.TagClose();
    if (m.HasLabel()) {
        b.TagOpen("d4p1:E");
        // Escaped because a label is free text: a raw < or & would break the document.
        b.WriteText(qv_Xml_Escape(m.Label().c_str()));
        b.TagClose();
    }
    if (m.Type() == kTypeFloat) {
        b.TagOpen("d4p1:F");
        b.WriteFloat(m.GetFloat());
        b.TagClose();
    }
    b.TagOpen("d4p1:K");
    b.WriteUInt(m.TypeWord());
    b.TagClose();
    if (m.Type() == kTypeString) {
        b.TagOpen("d4p1:S");
        b.WriteText(qv_Xml_Escape(m.Text().c_str()));
        b.TagClose();
    }
    b.TagOpen("d4p1:T");
    // The record's age when sent: added at 1200 and sent at 5000, it is written as 3800.
    b.WriteUInt(sendTime - m.Time());
    b.TagClose();
    if (m.Type() == kTypeInt) {
        b.TagOpen("d4p1:V");
        b.WriteInt64(m.GetInt());
        b.TagClose();
    } else if (m.Type() >= kTypePacked64) {
        b.TagOpen("d4p1:V");
        // All packed fields go out as one number: a Packed 32,32 of 1 and 2 is written as
        // 8589934593.
        b.WriteUInt64(m.GetU64());
        b.TagClose();
    }
    b.TagClose();
}

}  // namespace

// Builds the text from the collector's current state and changes nothing. The sendTime must be on
// the same time base as the records, which is why Flush passes ElapsedMs. Without a collector the
// codes are -1, the client id is zeros and no records follow.
std::string BuildMessage(std::uint32_t sendTime) {
    const Collector* c = Instance().get();
    SoapRequestBody b;
    b.TagOpen("s:Envelope", 1, "xmlns:s", kSoapEnvelopeNamespace);
    b.TagOpen("s:Body");
    b.TagOpen("RM", 1, "xmlns", "M");
    b.TagOpen("h", 1, "xmlns:d4p1", kDataContractNamespace);
    b.TagOpen("d4p1:B");
    b.WriteRaw("0.0");
    b.TagClose();
    std::uint8_t user[16];
    std::uint64_t number = 0;
    if (GetUser(user, &number)) {
        b.TagOpen("d4p1:G");
        b.WriteUInt64(number);
        b.TagClose();
        b.TagOpen("d4p1:H");
        b.WriteText(GuidText(user));
        b.TagClose();
    }
    b.TagOpen("d4p1:L");
    b.WriteInt(GetLanguage());
    b.TagClose();
    b.TagOpen("d4p1:P");
    b.WriteInt(GetPlatform());
    b.TagClose();
    b.TagOpen("d4p1:R");
    b.WriteInt(GetRegion());
    b.TagClose();
    b.TagOpen("d4p1:T");
    // Reserves the 8 characters that the request's Restore fills with the elapsed milliseconds
    // before a retry; it needs the closing tag exactly 8 characters on, so the width must not
    // change.
    b.WriteZero(8);
    b.TagClose();
    b.TagOpen("d4p1:U");
    b.WriteText(GuidText(c ? c->clientId : nullptr));
    b.TagClose();
    b.TagOpen("d4p1:V");
    b.WriteRaw(kApplicationId);
    b.TagClose();
    b.TagClose();  // h
    b.TagOpen("r", 1, "xmlns:a", kDataContractNamespace);
    if (c) {
        const int sorted = SortedCount(*c);
        for (int i = 0; i < sorted; ++i) WriteRecord(b, c->table[static_cast<std::size_t>(i)], sendTime);
        const int duplicates = static_cast<int>(c->perMode[kModeDuplicate]);
        // Duplicates fill the top slots downward, so with capacity 8 and two of them slots 6 and 7
        // are written, the newest first.
        const int first = static_cast<int>(c->capacity) - duplicates;
        for (int i = first; i < static_cast<int>(c->capacity); ++i) {
            WriteRecord(b, c->table[static_cast<std::size_t>(i)], sendTime);
        }
    }
    b.TagClose();  // r
    b.TagClose();  // RM
    b.TagClose();  // s:Body
    b.TagClose();  // s:Envelope
    return b.GetText();
}

}  // namespace QV::Metrics
