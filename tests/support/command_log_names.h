// The render device's command log made readable and stable for golden texts: every "#<id>" becomes the
// object's debug name, or its kind and its place among the unnamed objects of that kind in the order the
// log first mentions them, so the text does not depend on what other objects the device holds.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace qv_test {

// log: the device's command log; live: its description of the live objects ("#<id> <kind> '<name>' ...").
inline std::vector<std::string> NameCommandLog(const std::vector<std::string>& log, const std::vector<std::string>& live) {
    std::map<std::string, std::pair<std::string, std::string>> objects;  // id -> kind, name
    const std::regex entry(R"(^#(\d+) (\S+) '([^']*)')");
    for (const std::string& line : live) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) objects["#" + std::string(m[1])] = {m[2], m[3]};
    }
    std::map<std::string, std::string> names;
    std::map<std::string, int> kinds;
    std::vector<std::string> out;
    const std::regex id(R"(#\d+)");
    for (const std::string& line : log) {
        std::string text;
        std::sregex_iterator it(line.begin(), line.end(), id), end;
        std::size_t at = 0;
        for (; it != end; ++it) {
            text += line.substr(at, static_cast<std::size_t>(it->position()) - at);
            auto named = names.find(it->str());
            if (named == names.end()) {
                const auto found = objects.find(it->str());
                std::string name = "#?";
                if (found != objects.end())
                    name = found->second.second.empty()
                               ? found->second.first + "[" + std::to_string(kinds[found->second.first]++) + "]"
                               : "'" + found->second.second + "'";
                named = names.emplace(it->str(), name).first;
            }
            text += named->second;
            at = static_cast<std::size_t>(it->position() + it->length());
        }
        out.push_back(text + line.substr(at));
    }
    return out;
}

}  // namespace qv_test
