// TimelineProperty<T>: a component parameter that changes over a normalised time axis 0..1 (a particle's
// age over its life, an emitter's place in its loop), as a list of keys (time, value, random variation).
//
// Float timelines are chains of cubic Bezier segments: keys 0, 3, 6, ... end the segments and the two keys
// between two ends are control points (only their values count, not their times or variations). Int and
// colour timelines interpolate linearly between consecutive keys.
//
// So that a particle costs one table lookup and two interpolations, float and int timelines are baked into
// 43 samples (ages 0, 0.025, ... summed in single precision while below 1, then 1 and a sentinel at 1.1)
// whenever their keys changed; colour timelines are evaluated from their keys. Any key edit marks the
// timeline dirty through the collection callbacks; the owner calls Bake before its particles are updated,
// and until then evaluation keeps the old tables.
//
// Sound forms where the key data from scripts are incomplete: table evaluation clamps the time to 0..1 (a
// NaN time evaluates at 0); int and colour timelines hold the nearest key's value outside their keys, with
// fewer than two keys, with unordered times, and take the later key over a zero span; a float timeline with
// no complete segment yields its value with variation 0, and past its last end key holds that key.
//
// Threads: keys are edited on the Lua thread; baking runs in the owner's frame preparation before the
// particle jobs start; the jobs only read the tables (and write value of their own component's timelines).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/graphics/effects/qv_VFXValueTypes.h"

inline constexpr int kQvTimelineSamples = 43;

template <class T>
class TimelineProperty;

// What the three timeline types share: keys, callbacks, the constancy check and the key text.
template <class T>
class TimelineKeys : public QV::CLuaCollection<VFXKeyframe<T>> {
public:
    using Key = VFXKeyframe<T>;

    // Value-only answer: true when every key reads the same value (times and variations are not looked
    // at; Bake refines it). Marks the timeline dirty.
    void CheckConstant();
    // Appends one piece of text per key: float "{%0.4f, %0.4f, %0.4f}, ", int "{%0.4f, %d, %d}, ",
    // colour "{ %0.4f, { %d, %d, %d}, { %d, %d, %d} }, " (the value as evaluation reads it).
    void AppendKeysText(std::string& out) const;

    bool isConstant = false;
    std::uint32_t keyCount = 0;
    T value;
    Key evalKey;
    bool dirty = true;

protected:
    explicit TimelineKeys(const T& initial) : value(initial) {}

    // The keys actually present of those counted at the last replacement.
    std::uint32_t UsedKeys() const { return keyCount < this->count() ? keyCount : this->count(); }
    // The key before which t lies for linear interpolation, and the fraction towards the next one
    // (holding the nearest key where the keys do not bracket t). Needs at least one key.
    void FindLinear(float t, std::uint32_t& from, std::uint32_t& to, float& fraction) const;
    // Installs the timeline's callbacks and the default keys at the given times.
    void MakeDefaultKeys(const float* times, int count);
    // After a whole key list was replaced (and after copying): recount, rebind every key, check.
    void OnKeysReplaced();
    // After one key was assigned from a script.
    void OnKeyReplaced(const unsigned int* index, T* previous);
    // After one field of a key was edited.
    void OnKeyFieldChanged(const unsigned int* index, void* key);
    void BindKey(Key& key);
};

// Tables of a baked (float or int) timeline.
template <class T>
struct TimelineSamples {
    std::unique_ptr<float[]> sampleTimes;
    std::unique_ptr<float[]> sampleInvSpans;
    std::unique_ptr<T[]> sampleValues;
    std::unique_ptr<T[]> sampleVariations;
};

// Float timelines can also have their value changes recorded (qv_TimelineRecorder.h): a copy takes the
// next property id and, unless static, counts as a live recordable property, which makes the recorder on
// demand; a writer marks the value changed, and TakeChange records the current value for the property's
// owner and key. Assignment copies keys, value and recording identity (kind, owner, key, value source) but
// keeps the property's own id and live standing.
template <>
class TimelineProperty<float> : public TimelineKeys<float>, public TimelineSamples<float> {
public:
    // The kind of a float value that may be recorded.
    static constexpr std::int32_t kRecordableFloat = 1;

    TimelineProperty() : TimelineProperty(0.0f) {}
    explicit TimelineProperty(float initial);
    TimelineProperty(const TimelineProperty& other);
    TimelineProperty& operator=(const TimelineProperty& other);
    ~TimelineProperty() override;

    // Recording. A writer marks the value changed; TakeChange takes the mark atomically (a writer on
    // another thread never loses a change) and, when it was set, a recorder exists, suppress is false and
    // the kind is recordable, records the current value. Answers whether the mark was set.
    void MarkChanged() { changed.store(1, std::memory_order_release); }
    bool TakeChange(bool suppress);
    // The latest recorded value for the owner and this key, 0 when none was recorded; without a
    // recorder the current value when the property is static, else 0.
    float GetRecordedValue(std::uint32_t ownerKey) const;
    bool IsLive() const { return m_live; }

    std::uint32_t id = 0;  // 0 until copied
    const float* valueSource = &value;
    std::int32_t kind = kRecordableFloat;
    const void* owner = nullptr;
    std::uint32_t key = 0;
    bool isStatic = false;  // static properties are not live and read their value back without a recorder
    std::atomic<std::uint32_t> changed{0};

    void InitDefaultKeys();
    // The Bezier segment containing t, into evalKey.
    const Key& EvaluateKeys(float t);
    // Fills the four tables; clears dirty and sets isConstant from the samples.
    void Bake();
    // From the tables, with random factor r in -1..1; stored in value.
    const float& Evaluate(float t, float r);
    struct Parts {
        float value;
        float variation;
    };
    Parts EvaluateParts(float t) const;
    bool IsAlwaysZero() const { return isConstant && sampleValues[0] == 0.0f; }
    // out[i] = the value at ages[i] with randoms[i], times scales[i] when given; value is untouched.
    void EvaluateMany(float* out, const float* ages, std::uint32_t count, const float* randoms,
                      const float* scales) const;

private:
    bool m_live = false;
};

template <>
class TimelineProperty<int> : public TimelineKeys<int>, public TimelineSamples<int> {
public:
    explicit TimelineProperty(int initial);
    TimelineProperty(const TimelineProperty& other);
    TimelineProperty& operator=(const TimelineProperty& other);
    ~TimelineProperty() override = default;

    void InitDefaultKeys();
    // Linear between the surrounding keys (value and variation truncated toward zero), into evalKey.
    const Key& EvaluateKeys(float t);
    void Bake();
    // From the tables in single precision, truncated toward zero; stored in value.
    const int& Evaluate(float t, float r);
    // The same value, returned without touching the timeline (for passes that run on several threads).
    int EvaluateAt(float t, float r) const;
};

template <>
class TimelineProperty<vfxColour> : public TimelineKeys<vfxColour> {
public:
    explicit TimelineProperty(const vfxColour& initial);
    TimelineProperty(const TimelineProperty& other);
    TimelineProperty& operator=(const TimelineProperty& other);
    ~TimelineProperty() override = default;

    // Two keys at 0 and 1, or four at 0, 0.2, 0.8 and 1 when asked.
    void InitDefaultKeys(bool fourKeys = false);
    // From the keys (never baked); stored in value.
    const vfxColour& Evaluate(float t, float r);
    // The same value, returned without touching the timeline (for passes that run on several threads).
    vfxColour EvaluateAt(float t, float r) const;
};

// Lists of float timelines (a component's spin rates, its acceleration per axis): an item is pushed as a
// reference with the key list's class, so scripts index and assign the timeline's keys in place; a table
// entry replaces the timeline's keys; the text is each timeline's keys. A list given anything but a table
// stays as it was.
template <>
struct QV::LuaCollectionItem<TimelineProperty<float>> {
    static constexpr bool kTablesOnly = true;
    using Keys = CLuaCollection<VFXKeyframe<float>>;

    static void* KeysAt(void* owner, std::uint32_t at) {
        TimelineProperty<float>* timeline = LuaCollectionBinding<TimelineProperty<float>>::TypedElement(owner, at);
        return timeline ? static_cast<void*>(static_cast<Keys*>(timeline)) : nullptr;
    }
    static void Push(CLuaStack& stack, CLuaCollection<TimelineProperty<float>>& c, std::uint32_t at) {
        qv_LuaValue_PushReceiver(stack.getState());
        qv_LuaPushObjectElement(stack.getState(), &KeysAt, &c, at, Keys::TypeName(),
                                &LuaCollectionBinding<TimelineProperty<float>>::Replacements);
    }
    static void Read(CLuaStack& stack, TimelineProperty<float>& item) {
        stack.get_CLuaCollection(static_cast<Keys&>(item));
    }
    static void AppendText(std::string& out, const TimelineProperty<float>& item) { item.AppendKeysText(out); }
};
