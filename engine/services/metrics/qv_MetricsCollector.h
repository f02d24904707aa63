// The metrics collector: gathers the metrics game code reports (QV::Metrics::Metric) into a fixed-size
// table, merges repeated reports by their combine mode, and uploads the table as one SOAP 1.1 message
// (a QV::HttpRequest queued with the request manager) when a new client id, a full table, the timer, a
// count or clock limit, or the game calls for it. It never waits for an answer.
//
// Table: the merging records (modes 1-5) fill it from the front, sorted by record order; Duplicate
// records (mode 0) fill it from the back, each new one in front of the previous ones. The message lists
// the sorted run first, then the Duplicates newest first.
//
// An upload needs a client id, a non-empty URL from the URL provider (asked per reason) and the collector
// not suspended; a forced upload (full table, limits) that cannot be sent drops the records instead.
//
// No part of the game creates the collector: every operation does nothing, or answers its value for no
// collector, while none exists.
//
// Threads: main thread only (no lock); queued requests belong to the manager.
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/metrics/qv_Metric.h"

namespace QV::Metrics {

inline constexpr int kReasonNewClientId = 0;
inline constexpr int kReasonBufferFull = 1;
inline constexpr int kReasonAutoTimer = 2;
inline constexpr int kReasonCountLimit = 3;
inline constexpr int kReasonTimeLimit = 4;
inline constexpr int kReasonFromGame = 5;
inline constexpr int kReasonShutdown = 6;

using Guid = std::uint8_t[16];
using UrlProvider = bool (*)(std::string* url, int reason);
using LogHook = void (*)(int level, int category, const char* text);

// The metrics service's data-contract namespace and the application identifier the message carries:
// release data.
inline constexpr const char* kDataContractNamespace = "http://schemas.datacontract.org/2004/07/Metrics";
inline constexpr const char* kApplicationId = "5a1e6c3f-0b7d-4c1e-9f2a-6d8b4e0c7a15";
inline constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

const char* PlatformName(int code);
const char* RegionName(int code);
const char* LanguageName(int code);
const char* ReasonName(int reason);
// The 16 bytes as 8-4-4-4-12 lower-case hexadecimal digits.
std::string GuidText(const std::uint8_t* bytes);

bool Init(std::uint32_t autoUploadIntervalMs, std::uint32_t capacity, LogHook logHook);
void Shutdown();
bool Exists();

bool AddInt(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high,
            const char* label);
bool AddFloat(const std::uint8_t* clientId, int mode, std::uint32_t id, float value, const char* label);
bool AddString(const std::uint8_t* clientId, int mode, std::uint32_t id, const char* text, const char* label);
bool AddPacked64(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t low, std::uint32_t high,
                 const char* label);
bool AddPacked32x2(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t first, std::uint32_t second,
                   const char* label);
bool AddPacked32x16x16(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b,
                       std::uint16_t c, const char* label);
bool AddPacked16x4(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint16_t a, std::uint16_t b,
                   std::uint16_t c, std::uint16_t d, const char* label);
bool AddPacked32x16x8x8(const std::uint8_t* clientId, int mode, std::uint32_t id, std::uint32_t a, std::uint16_t b,
                        std::uint8_t c, std::uint8_t d, const char* label);
bool AddPacked8x8(const std::uint8_t* clientId, int mode, std::uint32_t id, const std::uint8_t bytes[8],
                  const char* label);
// Refused (false) without a collector, while disabled, for a mode above 5 or a type above 8, and when a
// merge fails.
bool AddMetric(const std::uint8_t* clientId, const Metric& metric);

void Tick(std::uint32_t elapsedMs);
void FlushFromGame(const std::uint8_t* clientId);
void SetUser(const std::uint8_t* clientId, const std::uint8_t* userId, std::uint32_t low, std::uint32_t high);
void ClearUser(const std::uint8_t* clientId);
void SetUserNoFlush(const std::uint8_t* userId, std::uint32_t low, std::uint32_t high);
bool GetUser(std::uint8_t* userId, std::uint64_t* number);
void SetUrlProvider(UrlProvider provider);
void SetSuspended(bool suspended);
bool IsSuspended();

void SetPlatform(int code);
int GetPlatform();
void SetRegion(int code);
int GetRegion();
void SetLanguage(int code);
int GetLanguage();
std::uint32_t GetCapacity();
int GetCount();
std::uint32_t ElapsedMs();
bool GetRecord(int index, std::uint32_t* typeWord, const Metric** value, std::uint32_t* count, std::uint32_t* time,
               std::string* label);

// MMDDhhmmss and YYYYMMDDhhmmssmmm of the local clock.
std::uint32_t LocalTimeStamp32();
std::uint64_t LocalTimeStamp64();

// The upload message the collector would send now (for the developer's inspection and the tests).
std::string BuildMessage(std::uint32_t sendTime);

}  // namespace QV::Metrics
