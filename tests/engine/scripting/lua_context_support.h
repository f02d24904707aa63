// Helpers of the context tests: scripts in a temporary folder found through the script file hooks, and a
// print service that keeps what each channel received.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"

namespace qv_luacontext {

// The folder the hooks find scripts in (content paths with "\" become sub-folders).
inline std::string& ScriptRoot() {
    static std::string root;
    return root;
}

// Only separators change here: "a\\b.lua" becomes "<root>/a/b.lua". Letter case is kept, unlike in
// FindNoCase.
inline std::string ToDisk(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return ScriptRoot() + "/" + path;
}

inline std::string Lower(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for non-ASCII bytes.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The disk path of a content path, each component matched without regard to case (as the content
// system does); empty when some component is missing.
inline std::string FindNoCase(const std::string& path) {
    std::string current = ScriptRoot();
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        const std::string wanted = Lower(path.substr(start, end - start));
        // After the last component this lies past the end of the path, which ends the loop.
        start = end + 1;
        std::string match;
        std::error_code ignored;
        // With the error_code overload a missing folder gives an empty walk instead of an
        // exception, so match stays empty and the lookup fails. If names differ only in case, the
        // last one visited wins.
        for (const auto& entry : std::filesystem::directory_iterator(current, ignored)) {
            if (Lower(entry.path().filename().string()) == wanted) match = entry.path().filename().string();
        }
        if (match.empty()) return std::string();
        current += "/" + match;
    }
    return current;
}

// Extensions are tried in list order, then the bare name: "ai\\Guard" with "lua" looks for
// "ai\\Guard.lua" before "ai\\Guard". The list ends at an empty string, not a null pointer; a null
// list leaves just the bare name. On failure out is untouched.
inline bool FindScript(const char*, const char* const* extensions, const std::string& name, std::string& out) {
    for (const char* const* ext = extensions; ext && (*ext)[0]; ++ext) {
        const std::string candidate = FindNoCase(name + "." + *ext);
        if (!candidate.empty() && std::filesystem::is_regular_file(candidate)) {
            out = candidate;
            return true;
        }
    }
    const std::string plain = FindNoCase(name);
    // An empty name resolves to the root folder itself, so the regular file test is what rejects
    // it.
    if (!plain.empty() && std::filesystem::is_regular_file(plain)) {
        out = plain;
        return true;
    }
    return false;
}

inline void ListFolder(const char* folder, std::vector<qvLuaFolderEntry>& out) {
    std::string path = folder;
    const std::size_t close = path.find(']');
    // Drops a bracketed prefix: "[x]\\ai" becomes "\\ai", and the loop below then strips the
    // leading backslash.
    if (close != std::string::npos) path = path.substr(close + 1);
    while (!path.empty() && path[0] == '\\') path.erase(0, 1);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(ToDisk(path), ignored)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // rfind from position 0 is a case-sensitive prefix test: "default_a.lua" is paired with
        // "Default", while "Other.lua" is paired with its own name.
        out.push_back({name, name.rfind("default", 0) == 0 ? "Default" : name});
    }
}

inline const qvLuaScriptFileHooks kHooks = {FindScript, ListFolder, nullptr};

// A print channel that keeps its text.
class Sink : public IPrinter {
public:
    void Printf(const char* format, ...) override {
        char text[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // The local buffer hides the member, hence this->text. One formatted call keeps at most
        // 4095 characters.
        this->text += text;
    }
    void VPrintf(const char* format, va_list args) override {
        char text[4096];
        std::vsnprintf(text, sizeof text, format, args);
        this->text += text;
    }
    void Print(const char* text) override { this->text += text; }
    void Flush() override {}
    std::string text;
};

class Channels : public IPrintService {
public:
    void Open(int) override {}
    void RemoveConsole(int) override {}
    // Creates the sink on first request. Map nodes do not move, so pointers handed out earlier
    // stay valid as channels are added.
    IPrinter* GetConsole(int id) override { return &sinks[id]; }
    std::map<int, Sink> sinks;
};

class ContextTest : public ::testing::Test {
protected:
    ContextTest() {
        qv_File_Init();
        ScriptRoot() = folder.Path();
        qv_LuaScript_SetFileHooks(&kHooks);
        lua.setOutput(&channels, 0);
        // Drops whatever setup printed on channel 0, so a test starts with empty text.
        channels.sinks[0].text.clear();
    }
    // Runs before the members are destroyed, so the hooks are gone before the temporary folder is.
    ~ContextTest() override { qv_LuaScript_SetFileHooks(nullptr); }

    // Writes a script under the root ("a\\b.lua").
    void Script(const std::string& path, const std::string& text) { qv_files_test::WriteBytes(ToDisk(path), text); }
    std::string Printed(int channel = 0) { return channels.sinks[channel].text; }
    void ClearPrinted() {
        // Empties the sinks but keeps them in the map, since erasing them would leave earlier
        // GetConsole pointers dangling.
        for (auto& [id, sink] : channels.sinks) sink.text.clear();
    }
    // Runs text on the context (parseStream); the printed text.
    std::string Run(const std::string& text) {
        // Clears every channel, but the result holds channel 0 alone; read others with Printed(id)
        // afterwards.
        ClearPrinted();
        lua.parseStream(text.c_str());
        return Printed();
    }

    qv_files_test::TempFolder folder;
    // Declared before lua, which holds its address through setOutput, so it is destroyed after
    // lua.
    Channels channels;
    QV::CLua lua;
};

}  // namespace qv_luacontext
