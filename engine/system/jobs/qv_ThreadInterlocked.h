// qv_ThreadInterlocked: the interlocked operations engine code uses on shared 32-bit words.
//
// Thin, fully ordered operations over std::atomic<std::int32_t>; each returns what its name says
// (the new value for increment and decrement, the old value for the rest).
#pragma once

#include <atomic>
#include <cstdint>

inline std::int32_t qv_InterlockedIncrement(std::atomic<std::int32_t>* value) { return value->fetch_add(1) + 1; }
inline std::int32_t qv_InterlockedDecrement(std::atomic<std::int32_t>* value) { return value->fetch_sub(1) - 1; }
inline std::int32_t qv_InterlockedExchange(std::atomic<std::int32_t>* value, std::int32_t exchange) {
    return value->exchange(exchange);
}
inline std::int32_t qv_InterlockedExchangeAdd(std::atomic<std::int32_t>* value, std::int32_t add) {
    return value->fetch_add(add);
}

// Compare-exchange in its three argument orders: stores exchange when the value equals comparand and
// returns the value that was there.
inline std::int32_t qv_InterlockedCompareExchange(std::atomic<std::int32_t>* value, std::int32_t exchange,
                                                  std::int32_t comparand) {
    value->compare_exchange_strong(comparand, exchange);
    return comparand;
}
inline std::int32_t qv_InterlockedCompareExchangeExpected(std::atomic<std::int32_t>* value, std::int32_t comparand,
                                                          std::int32_t exchange) {
    return qv_InterlockedCompareExchange(value, exchange, comparand);
}
inline std::int32_t qv_InterlockedCompareExchangeFirst(std::int32_t exchange, std::int32_t comparand,
                                                       std::atomic<std::int32_t>* value) {
    return qv_InterlockedCompareExchange(value, exchange, comparand);
}

// AND and OR that return the old value.
inline std::int32_t qv_InterlockedAnd(std::atomic<std::int32_t>* value, std::int32_t mask) {
    return value->fetch_and(mask);
}
inline std::int32_t qv_InterlockedOr(std::atomic<std::int32_t>* value, std::int32_t mask) {
    return value->fetch_or(mask);
}

// Flips a frame-queue index between 0 and 1 and returns the index it had.
inline std::int32_t qv_InterlockedFlipIndex(std::atomic<std::int32_t>* index) { return index->fetch_xor(1); }
