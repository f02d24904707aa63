// The small value types that effect components keep their tunable values in: short integer vectors
// (colours), keyframes (a time, a value and a random spread) and base-plus-spread lists.
//
// Every one of them is a QV::NotifyableCollection, so the owner of a value hears of script edits through
// the two callbacks and can re-derive what it caches (baked timelines, render-state bits).
//
// Copies never carry callbacks; an assignment keeps the target's. A keyframe's valueRef is what
// evaluation reads: the keyframe's own value, or the storage of a global property the value was set from
// (so later changes of the property reach every evaluation). A copy keeps an external reference and
// re-points an own one at its own value.
//
// Threads: edited on the thread that runs Lua; read by the owner's jobs after it has re-derived its data.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaCollection.h"

template <class T, int N>
class vfxVec : public QV::NotifyableCollection {
public:
    vfxVec() : v{} {}
    vfxVec(const vfxVec& other) : QV::NotifyableCollection(other) {
        for (int i = 0; i < N; ++i) v[i] = other.v[i];
    }
    vfxVec& operator=(const vfxVec& other) {
        for (int i = 0; i < N; ++i) v[i] = other.v[i];
        return *this;
    }
    ~vfxVec() override = default;

    T& operator[](int i) { return v[i]; }
    const T& operator[](int i) const { return v[i]; }

    T v[N];
};

// A colour (red, green, blue); also the global property type "int3".
template <>
class vfxVec<short int, 3> : public QV::NotifyableCollection {
public:
    vfxVec() : v{} {}
    vfxVec(int r, int g, int b) : v{static_cast<short>(r), static_cast<short>(g), static_cast<short>(b)} {}
    vfxVec(const vfxVec& other) : QV::NotifyableCollection(other), v{other.v[0], other.v[1], other.v[2]} {}
    vfxVec& operator=(const vfxVec& other) {
        for (int i = 0; i < 3; ++i) v[i] = other.v[i];
        return *this;
    }
    ~vfxVec() override = default;

    bool operator==(const vfxVec& other) const {
        return v[0] == other.v[0] && v[1] == other.v[1] && v[2] == other.v[2];
    }
    bool operator!=(const vfxVec& other) const { return !(*this == other); }
    short& operator[](int i) { return v[i]; }
    const short& operator[](int i) const { return v[i]; }

    short v[3];
};

// Two unsigned components starting at 0 and 128 (vegetation layers).
template <>
class vfxVec<unsigned int, 2> : public QV::NotifyableCollection {
public:
    vfxVec() : v{0u, 128u} {}
    vfxVec(const vfxVec& other) : QV::NotifyableCollection(other), v{other.v[0], other.v[1]} {}
    vfxVec& operator=(const vfxVec& other) {
        v[0] = other.v[0];
        v[1] = other.v[1];
        return *this;
    }
    ~vfxVec() override = default;

    unsigned int& operator[](int i) { return v[i]; }
    const unsigned int& operator[](int i) const { return v[i]; }

    unsigned int v[2];
};

using vfxColour = vfxVec<short int, 3>;

template <class T>
class VFXKeyframe : public QV::NotifyableCollection {
public:
    VFXKeyframe() : time(0.0f), valueRef(&value), value(), variation() {}
    VFXKeyframe(float at, const T& v, const T& spread) : time(at), valueRef(&value), value(v), variation(spread) {}
    VFXKeyframe(const VFXKeyframe& other)
        : QV::NotifyableCollection(other),
          time(other.time),
          valueRef(other.valueRef == &other.value ? &value : other.valueRef),
          value(other.value),
          variation(other.variation) {}
    VFXKeyframe& operator=(const VFXKeyframe& other) {
        if (this == &other) return *this;
        time = other.time;
        valueRef = other.valueRef == &other.value ? &value : other.valueRef;
        value = other.value;
        variation = other.variation;
        return *this;
    }
    ~VFXKeyframe() override = default;

    // What evaluation reads: the own value or a global property's storage.
    const T& Value() const { return *valueRef; }
    bool RefersToOwnValue() const { return valueRef == &value; }

    float time;
    T* valueRef;
    T value;
    T variation;
};

// Base values (the collection itself) and one spread per base value.
template <class T>
class RangedProperty;

template <>
class RangedProperty<float> : public QV::CLuaCollection<float> {
public:
    ~RangedProperty() override = default;

    // Both lists become exactly three entries long; added entries are 0, kept ones keep their values.
    void Reset() {
        Resize(3);
        variations.Resize(3);
    }
    // values[k] + r * variations[k], one random factor shared by the components.
    float Draw(std::uint32_t k, float r) const {
        const float spread = k < variations.count() ? variations[k] : 0.0f;
        return (*this)[k] + r * spread;
    }

    QV::CLuaCollection<float> variations;
};
