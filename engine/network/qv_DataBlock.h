// qv_DataBlock: a byte block sent to one member or to all in guaranteed chunks ("qvNmDdDataBlock").
//
// A header message (22 bytes: compressed flag at 3, offset -1 at 4, transfer id 999 at 8, length at 10,
// FNV-1 hash at 14, uncompressed length at 18) goes first; once it is confirmed, 16 chunks of up to 1024
// bytes (1036-byte messages: offset at 4, id at 8, data from 10) are kept in flight, each confirmation
// sending the next, and an end message (offset -2) follows the last. The block is deflated at level 1
// first and sent compressed when that makes it smaller. One transfer at a time per process each way.
//
// The receiver checks every offset and length against its buffer, refuses a header announcing more than
// 16 MiB, and hands the block to the callback with its checked length (0 when the hash or the inflated
// length is wrong). Threads: main thread.
#pragma once

#include "engine/network/qv_DataDist.h"

#include <cstdint>
#include <vector>

inline constexpr std::int32_t kQvDataBlockChunkBytes = 1024;
inline constexpr std::uint32_t kQvDataBlockChunkMessage = 1036;
inline constexpr std::uint32_t kQvDataBlockHeaderMessage = 22;
inline constexpr int kQvDataBlockChunksInFlight = 16;
inline constexpr std::int16_t kQvDataBlockTransferId = 999;
inline constexpr std::uint32_t kQvDataBlockLargest = 16u << 20;

// Called with each received block; the data is the callback's.
using qvDataBlockCallback = void (*)(int transfer_id, std::vector<std::uint8_t> data, qvNetMember* from,
                                     std::uint32_t checked_length);

// Starts a transfer to one member (null: all): 123 while chunks of an earlier one are in flight, else the
// result of reserving the header message.
int qv_DataBlock_Send(qvNetMember* target, const void* data, std::uint32_t length);
void qv_DataBlock_SetCallback(qvDataBlockCallback callback);
std::uint32_t qv_DataBlock_GetTotalLength();
std::uint32_t qv_DataBlock_GetBytesSent();
std::uint32_t qv_DataBlock_GetBytesReceived();
bool qv_DataBlock_IsSending();
// The type's handlers (installed by the layer).
int qv_DataBlock_Received(qvNetDelivery* delivery);
void qv_DataBlock_Confirmed(qvNetDelivery* delivery);
// Forgets both transfers.
void qv_DataBlock_Reset();
