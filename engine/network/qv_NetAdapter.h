// qv_NetAdapter: the records the data-distribution layer hands between its callers and the installed
// transport: the description of one usable network adapter (a list the caller owns) and an information
// query's id and answer. The transport (udp/) fills them; the layer only passes them on, so they sit
// below both.
#pragma once

#include "engine/network/qv_NetAddress.h"

#include <cstdint>
#include <memory>

struct qvSessionProvider;

inline constexpr std::uint8_t kQvNetTransportUdp = 2;

// One usable adapter; a list the caller owns (freeing the head frees the rest).
struct qvNetAdapterDesc {
    char name[64] = {};  // "WinSock: UDP/IP: Local Area Network" or "...: Dial-up"
    std::uint8_t transportKind = kQvNetTransportUdp;
    qvNetAddress address;  // kind 3, IPv4, port 0
    const qvSessionProvider* provider = nullptr;
    std::unique_ptr<qvNetAdapterDesc> next;
};

// A transport information query (GetInfo): the id asked and the value answered.
struct qvUdpBufferQuery {
    int id = 0;
    int value = 0;
};
