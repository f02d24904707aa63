// Canned replies to unknown console words.
#include "engine/system/console/qv_ConsoleResponse.h"

#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/objects/qv_ProcessState.h"

#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr std::size_t kKeywordChars = 15;
constexpr std::size_t kResponseChars = 63;

struct ResponseKeyword {
    std::string text;
    bool live;
};

struct ResponseGroup {
    std::vector<ResponseKeyword> keywords;
    std::vector<std::string> responses;
};

// The response tables: the console's process-wide keyword groups and the generator that picks among
// them, guarded by their lock.
struct ResponseTables {
    qvMutex lock;
    ResponseGroup groups[kQvConsoleResponseGroups] QV_GUARDED_BY(lock);
    std::minstd_rand random QV_GUARDED_BY(lock){0x5EED};
};

ResponseTables& ResponseState() {
    static ResponseTables state;
    return state;
}

bool ValidResponseGroup(int group) { return group >= 0 && group < kQvConsoleResponseGroups; }

// The reply: the template with "$" as the word and "*" as a random live keyword of the group.
std::string BuildReply(ResponseGroup& group, std::minstd_rand& random, const std::string& response, const char* word) {
    std::vector<const ResponseKeyword*> live;
    for (const ResponseKeyword& keyword : group.keywords)
        if (keyword.live) live.push_back(&keyword);
    std::string reply;
    for (const char c : response) {
        if (c == '$') {
            reply += word;
        } else if (c == '*') {
            // No live keyword: nothing can stand in (picking again would never end).
            if (!live.empty()) reply += live[random() % live.size()]->text;
        } else {
            reply.push_back(c);
        }
    }
    return reply;
}

}  // namespace

bool qv_Console_AddResponseKeyword(int group, const char* keyword, bool live) {
    if (!ValidResponseGroup(group) || !keyword) return false;
    ResponseTables& state = ResponseState();
    qvLockGuard hold(state.lock);
    std::vector<ResponseKeyword>& keywords = state.groups[group].keywords;
    if (keywords.size() >= kQvConsoleResponseEntries) return false;
    keywords.push_back(ResponseKeyword{std::string(keyword).substr(0, kKeywordChars), live});
    return true;
}

bool qv_Console_AddResponse(int group, const char* response) {
    if (!ValidResponseGroup(group) || !response) return false;
    ResponseTables& state = ResponseState();
    qvLockGuard hold(state.lock);
    std::vector<std::string>& responses = state.groups[group].responses;
    if (responses.size() >= kQvConsoleResponseEntries) return false;
    responses.push_back(std::string(response).substr(0, kResponseChars));
    return true;
}

bool qv_Console_Respond(const char* word) {
    if (!word) return false;
    ResponseTables& state = ResponseState();
    std::string reply;
    {
        qvLockGuard hold(state.lock);
        ResponseGroup* matched = nullptr;
        for (ResponseGroup& group : state.groups) {
            for (const ResponseKeyword& keyword : group.keywords)
                if (strcasecmp(keyword.text.c_str(), word) == 0) matched = &group;
            if (matched) break;
        }
        if (!matched || matched->responses.empty()) return false;
        const std::string& response = matched->responses[state.random() % matched->responses.size()];
        reply = BuildReply(*matched, state.random, response, word);
    }
    qv_Console_PrintLine("%s", reply.c_str());
    return true;
}

void qv_Console_ResetResponseState() { qv_ProcessState_Reset(ResponseState()); }

void qv_Console_ClearResponses() {
    ResponseTables& state = ResponseState();
    qvLockGuard hold(state.lock);
    for (ResponseGroup& group : state.groups) group = ResponseGroup{};
}
