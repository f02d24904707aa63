// ICommandParser: what the mini console hands each entered line to (a Lua context is one).
#pragma once

#include <string>

class IPrintService;

class ICommandParser {
public:
    // Handles one input line.
    virtual void parse(const char* line) = 0;
    // Where the parser's output goes: a print service and its channel.
    virtual void setOutput(IPrintService* output, int channel) = 0;
    // The names of the modules the parser has loaded, one per line.
    virtual void listLoadedModules(std::string* out) = 0;
    virtual ~ICommandParser() = default;
};
