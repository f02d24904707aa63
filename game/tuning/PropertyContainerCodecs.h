// The codec templates behind PropertyContainers.h: how an element, key or value crosses the stack, and
// the four operations of a list, map or set built from that. Only the sources that define codec objects
// include this (PropertyContainers.cpp, and a record type's own source): parameter classes never
// instantiate a template of it.
#pragma once

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/scripting/stack/qv_IStack.h"
#include "game/tuning/PropertyContainers.h"

// How a value of type T is read from and pushed to the stack. Records provide Read and Push themselves.
template <class T>
struct PropertyValueIO {
    static void Read(IStack& stack, T& out) { T::Read(stack, out); }
    static void Push(IStack& stack, const T& value) { T::Push(stack, value); }
};
template <>
struct PropertyValueIO<float> {
    static void Read(IStack& stack, float& out) { stack.get_qvScalar(out); }
    static void Push(IStack& stack, float value) { stack.push_qvScalar(value); }
};
template <>
struct PropertyValueIO<qvS32> {
    static void Read(IStack& stack, qvS32& out) { stack.get_qvS32(out); }
    static void Push(IStack& stack, qvS32 value) { stack.push_qvS32(value); }
};
template <>
struct PropertyValueIO<qvU32> {
    static void Read(IStack& stack, qvU32& out) { stack.get_qvU32(out); }
    static void Push(IStack& stack, qvU32 value) { stack.push_qvU32(value); }
};
template <>
struct PropertyValueIO<std::string> {
    static void Read(IStack& stack, std::string& out) { stack.get_textAsString(out); }
    static void Push(IStack& stack, const std::string& value) { stack.push_qvString(value); }
};
template <>
struct PropertyValueIO<std::u16string> {
    static void Read(IStack& stack, std::u16string& out) { stack.get_qvString(out); }
    static void Push(IStack& stack, const std::u16string& value) { stack.push_widestr(value); }
};
template <>
struct PropertyValueIO<qvColour> {
    static void Read(IStack& stack, qvColour& out) { stack.get_qvColour(out); }
    static void Push(IStack& stack, const qvColour& value) { stack.push_qvColour(value); }
};

template <>
struct PropertyValueIO<qvV3> {
    static void Read(IStack& stack, qvV3& out) { stack.get_qvV3(out); }
    static void Push(IStack& stack, const qvV3& value) { stack.push_qvV3(value); }
};
template <>
struct PropertyValueIO<qvV4> {
    static void Read(IStack& stack, qvV4& out) { stack.get_qvV4(out); }
    static void Push(IStack& stack, const qvV4& value) { stack.push_qvV4(value); }
};

// Reads a key. A NaN can be stored but never found again (it equals nothing), so it is refused.
template <class K>
void PropertyReadKey(IStack& stack, K& key) {
    PropertyValueIO<K>::Read(stack, key);
    if constexpr (std::is_floating_point_v<K>) {
        if (std::isnan(key)) stack.error("NaN is not a valid key");
    }
}

template <class List>
int PropertyListAdd(void* container, IStack& stack) {
    typename List::value_type element{};
    PropertyValueIO<typename List::value_type>::Read(stack, element);
    static_cast<List*>(container)->push_back(std::move(element));
    return 0;
}
template <class List>
int PropertyListGet(void* container, IStack& stack) {
    const List& list = *static_cast<const List*>(container);
    qvS32 index = 0;
    stack.get_qvS32(index);
    const auto count = static_cast<qvS32>(list.size());
    if (index < 0 || index >= count) stack.error("index %d out of range (0 to %d)", index, count - 1);
    PropertyValueIO<typename List::value_type>::Push(stack, list[static_cast<std::size_t>(index)]);
    return 1;
}
template <class Container>
void PropertyContainerClear(void* container) {
    static_cast<Container*>(container)->clear();
}

template <class Map>
int PropertyMapAdd(void* container, IStack& stack) {
    typename Map::key_type key{};
    typename Map::mapped_type value{};
    PropertyReadKey(stack, key);
    PropertyValueIO<typename Map::mapped_type>::Read(stack, value);
    static_cast<Map*>(container)->try_emplace(std::move(key), std::move(value));
    return 0;
}
template <class Map>
int PropertyMapGet(void* container, IStack& stack) {
    typename Map::key_type key{};
    PropertyReadKey(stack, key);
    // A missing key is inserted with a zero value, which a later Add_ of that key then keeps.
    const auto& value = static_cast<Map*>(container)->try_emplace(std::move(key)).first->second;
    PropertyValueIO<typename Map::mapped_type>::Push(stack, value);
    return 1;
}
template <class Keyed>
int PropertyKeyTest(void* container, IStack& stack) {
    typename Keyed::key_type key{};
    PropertyReadKey(stack, key);
    stack.push_qvBool(static_cast<const Keyed*>(container)->count(key) != 0);
    return 1;
}

template <class Set>
int PropertySetAdd(void* container, IStack& stack) {
    typename Set::key_type key{};
    PropertyReadKey(stack, key);
    static_cast<Set*>(container)->insert(std::move(key));
    return 0;
}

// Set_ of a one-record property: every field is read into a temporary first, so a failed read leaves the
// stored record whole.
template <class Record>
int PropertyRecordSet(void* member, IStack& stack) {
    Record record{};
    PropertyValueIO<Record>::Read(stack, record);
    *static_cast<Record*>(member) = std::move(record);
    return 0;
}

template <class Record>
constexpr PropertyContainerCodec PropertyRecordCodec() {
    return {&PropertyRecordSet<Record>, nullptr, nullptr, nullptr};
}
template <class List>
constexpr PropertyContainerCodec PropertyListCodec() {
    return {&PropertyListAdd<List>, &PropertyListGet<List>, nullptr, &PropertyContainerClear<List>};
}
// A list whose elements scripts only append (records read field by field, never handed back).
template <class List>
constexpr PropertyContainerCodec PropertyAppendListCodec() {
    return {&PropertyListAdd<List>, nullptr, nullptr, &PropertyContainerClear<List>};
}
template <class Map>
constexpr PropertyContainerCodec PropertyMapCodec() {
    return {&PropertyMapAdd<Map>, &PropertyMapGet<Map>, &PropertyKeyTest<Map>, &PropertyContainerClear<Map>};
}
// A map whose records scripts only add and test for (native code walks it).
template <class Map>
constexpr PropertyContainerCodec PropertyTestMapCodec() {
    return {&PropertyMapAdd<Map>, nullptr, &PropertyKeyTest<Map>, &PropertyContainerClear<Map>};
}
template <class Set>
constexpr PropertyContainerCodec PropertySetCodec() {
    return {&PropertySetAdd<Set>, nullptr, nullptr, &PropertyContainerClear<Set>};
}
