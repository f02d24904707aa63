// Processor counts from the sysfs topology.
#include "engine/system/jobs/qv_Processor.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/jobs/qv_JobsState.h"

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Returns a copy made under the lock, so the file reads that follow run without it and keep one
// root throughout a count.
std::string Root() {
    qvProcessorState& processor = qv_Jobs_State().processor;
    qvLockGuard hold(processor.rootLock);
    return processor.root;
}

bool ReadLine(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buffer[4096];
    const bool got = std::fgets(buffer, sizeof buffer, f) != nullptr;
    std::fclose(f);
    // On failure, an empty file included, the caller's string stays untouched.
    if (got) *out = buffer;
    return got;
}

bool ReadInt(const std::string& path, long* out) {
    std::string line;
    return ReadLine(path, &line) && std::sscanf(line.c_str(), "%ld", out) == 1;
}

// Parses a processor list such as "0-3,6,8-9". False when it is malformed.
bool ParseList(const std::string& text, std::vector<int>* cpus) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // Also skips the newline that fgets keeps at the end of the line.
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        long first = 0;
        int used = 0;
        // %n stores the characters consumed and does not add to the result, so one conversion is
        // the full success.
        if (std::sscanf(text.c_str() + i, "%ld%n", &first, &used) != 1 || first < 0) return false;
        i += static_cast<std::size_t>(used);
        long last = first;
        if (i < n && text[i] == '-') {
            ++i;
            // Refuses a backward range such as 3-1 and bounds the expansion: 0-65536 passes,
            // 0-65537 does not.
            if (std::sscanf(text.c_str() + i, "%ld%n", &last, &used) != 1 || last < first || last - first > 65536) return false;
            i += static_cast<std::size_t>(used);
        }
        for (long c = first; c <= last; ++c) cpus->push_back(static_cast<int>(c));
        if (i < n && text[i] == ',') ++i;
    }
    return !cpus->empty();
}

int OnlineFallback() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

// Counts from the topology; 0 when it cannot be read.
int CountFromTopology(bool count_logical) {
    const std::string root = Root();
    std::string online;
    std::vector<int> cpus;
    if (!ReadLine(root + "/online", &online) || !ParseList(online, &cpus)) return 0;

    // Core ids may repeat between packages, so the pair identifies a core. Two packages with cores
    // 0 and 1, two threads each, list 8 processors but leave 4 pairs.
    std::set<std::pair<long, long>> cores;
    for (int cpu : cpus) {
        const std::string topology = root + "/cpu" + std::to_string(cpu) + "/topology/";
        long package = 0, core = 0;
        // One unreadable id abandons the whole count, the logical one too, instead of returning a
        // partial core count.
        if (!ReadInt(topology + "physical_package_id", &package) || !ReadInt(topology + "core_id", &core)) return 0;
        cores.insert({package, core});
    }
    return count_logical ? static_cast<int>(cpus.size()) : static_cast<int>(cores.size());
}

}  // namespace

int qv_GetProcessorCount(bool count_logical) {
    const int n = CountFromTopology(count_logical);
    // A successful count is at least 1, since an empty list fails to parse, so 0 can stand for
    // failure. The fallback gives online processors for either kind of count.
    return n > 0 ? n : OnlineFallback();
}

int qv_Processor_GetCoreCount() { return qv_GetProcessorCount(false); }
int qv_Processor_GetLogicalCount() { return qv_GetProcessorCount(true); }

void qv_Processor_SetTopologyRoot(const char* root) {
    qvProcessorState& processor = qv_Jobs_State().processor;
    qvLockGuard hold(processor.rootLock);
    // The string keeps its own copy of the path; null restores the default root.
    processor.root = root ? root : kQvProcessorDefaultRoot;
}

void qv_Processor_ResetState() { qv_ProcessState_Reset(qv_Jobs_State().processor); }
