// qv_ContentLog: the content system's six trace channels for following loads.
//
// Five plain channels ("PpnLog: ", "ModLog: ", "MatLog: ", "CchLog: ", "ImgLog: ") and the context
// channel ("CtxLog: "), which puts the description of a load request before the message. Every line is
// formatted under one process-wide lock, so lines of different threads never interleave, and handed to
// one sink, qv_ContentLog_Emit, which formats it and keeps it nowhere: the lines are for a developer to
// route (a debugger or a log output), and this build routes them nowhere.
//
// Threads: any thread (loads finish on the content I/O threads).
#pragma once

#include "engine/system/diag/qv_Log.h"

#include <cstdint>
#include <string>

void qv_ContentLog_Ppn(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_ContentLog_Mod(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_ContentLog_Mat(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_ContentLog_Cch(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
void qv_ContentLog_Img(const char* format, ...) QV_PRINTF_FORMAT(1, 2);

// What the context channel needs of a load request: its address, its flags (bit 0: loaded
// asynchronously) and its name. The load requests fill it.
struct qvContentLogRequest {
    const void* address;
    std::uint32_t flags;
    const char* name;
};
// "Async 0x<address> \"<name>\"" (flag bit 0) or "Norml 0x<address> \"<name>\""; for no request,
// "----- 0x<null address> \"\"".
std::string qv_ContentLog_DescribeRequest(const qvContentLogRequest* request);
// "CtxLog: " then "<description> - <message>".
void qv_ContentLog_Ctx(const qvContentLogRequest* request, const char* format, ...) QV_PRINTF_FORMAT(2, 3);

// The sink: formats the line. Returns the line it made (tests read it; the
// channels drop it).
std::string qv_ContentLog_Emit(const char* prefix, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
// The line the last channel call made on this thread (for tests).
const std::string& qv_ContentLog_LastLine();
