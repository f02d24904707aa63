// Canned replies to unknown console words.
#include "engine/system/console/qv_ConsoleResponse.h"

#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"

#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Holds the keyword groups and reply templates and turns a matching word into a printed reply. One
// lock covers the tables and the random generator, so choosing the group, picking the template and
// filling it in happen as one step. The finished reply is a separate string, printed after the
// lock is released.
constexpr std::size_t kKeywordChars = 15;
constexpr std::size_t kResponseChars = 63;

bool ValidResponseGroup(int group) { return group >= 0 && group < kQvConsoleResponseGroups; }

// The reply: the template with "$" as the word and "*" as a random live keyword of the group.
std::string BuildReply(qvConsoleResponseGroup& group, std::minstd_rand& random, const std::string& response,
                       const char* word) {
    // The pointers lead into the group's own vector, so the caller must hold the response lock
    // until the reply is built.
    std::vector<const qvConsoleResponseKeyword*> live;
    for (const qvConsoleResponseKeyword& keyword : group.keywords)
        if (keyword.live) live.push_back(&keyword);
    std::string reply;
    // Only the template is scanned, so a "$" or "*" inside the word or a keyword is copied as it
    // is. With the word "foo" and "bar" as the only live keyword, "$? Try *" becomes "foo? Try
    // bar".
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
    qvConsoleResponseTables& state = qv_Console_State().responses;
    qvLockGuard hold(state.lock);
    std::vector<qvConsoleResponseKeyword>& keywords = state.groups[group].keywords;
    if (keywords.size() >= kQvConsoleResponseEntries) return false;
    // A longer keyword is cut to its first 15 characters, and it is this cut form that a typed
    // word has to equal. Repeats are accepted, and a repeated live keyword is picked for "*" more
    // often.
    keywords.push_back(qvConsoleResponseKeyword{std::string(keyword).substr(0, kKeywordChars), live});
    return true;
}

// Templates are reached only through a keyword of their group, so a group without keywords never
// answers.
bool qv_Console_AddResponse(int group, const char* response) {
    if (!ValidResponseGroup(group) || !response) return false;
    qvConsoleResponseTables& state = qv_Console_State().responses;
    qvLockGuard hold(state.lock);
    std::vector<std::string>& responses = state.groups[group].responses;
    if (responses.size() >= kQvConsoleResponseEntries) return false;
    responses.push_back(std::string(response).substr(0, kResponseChars));
    return true;
}

bool qv_Console_Respond(const char* word) {
    if (!word) return false;
    qvConsoleResponseTables& state = qv_Console_State().responses;
    std::string reply;
    {
        qvLockGuard hold(state.lock);
        qvConsoleResponseGroup* matched = nullptr;
        // Live or not, every keyword can match. A word present in groups 0 and 2 is answered from
        // group 0.
        for (qvConsoleResponseGroup& group : state.groups) {
            for (const qvConsoleResponseKeyword& keyword : group.keywords)
                if (strcasecmp(keyword.text.c_str(), word) == 0) matched = &group;
            if (matched) break;
        }
        // Later groups are not tried when the matched one has no template, even if they hold the
        // same word.
        if (!matched || matched->responses.empty()) return false;
        // The remainder is a valid index, 0 to size - 1; the emptiness check above also keeps the
        // divisor from being zero.
        const std::string& response = matched->responses[state.random() % matched->responses.size()];
        reply = BuildReply(*matched, state.random, response, word);
    }
    // Printed without the lock because a print hook may run here and could call back into these
    // functions. The "%s" keeps percent signs in the reply from being read as a format.
    qv_Console_PrintLine("%s", reply.c_str());
    return true;
}

void qv_Console_ResetResponseState() { qv_ProcessState_Reset(qv_Console_State().responses); }

// Empties the groups only; the generator carries on from where it was, unlike in
// qv_Console_ResetResponseState.
void qv_Console_ClearResponses() {
    qvConsoleResponseTables& state = qv_Console_State().responses;
    qvLockGuard hold(state.lock);
    for (qvConsoleResponseGroup& group : state.groups) group = qvConsoleResponseGroup{};
}
