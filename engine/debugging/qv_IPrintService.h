// IPrintService: numbered print channels (the mini console server, or the script debugger stub).
#pragma once

#include "engine/debugging/qv_IPrinter.h"

class IPrintService {
public:
    virtual void Open(int id) = 0;
    virtual void RemoveConsole(int id) = 0;
    // The printer of channel id, or null when there is none.
    virtual IPrinter* GetConsole(int id) = 0;
    virtual ~IPrintService() = default;
};
