/*
 * Computes parameter values from timed key lists: float and int timelines are sampled into tables
 * by BakeInto and read back through Lerp, while colours are interpolated from their keys at each
 * call. Key edits arrive at CheckConstant through the callbacks set in MakeDefaultKeys and
 * BindKey; it sets dirty, and a bake clears it. Constructors bake the default keys, so the tables
 * exist from the start, but copies and assignments do not bring the tables along: Bake must follow
 * before the new keys show in the results. Evaluate overwrites the timeline's value field, whereas
 * the const evaluators change nothing in the object.
 */
#include "engine/graphics/effects/qv_TimelineProperty.h"

#include "engine/graphics/effects/qv_TimelineRecorder.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <cstdio>

namespace {

// The table evaluation's time: within 0..1 so the sample index stays inside the tables; NaN gives 0.
inline float ClampTime(float t) {
    // Negated on purpose: a comparison with NaN is false, so a plain t <= 0 test would let NaN
    // through to the integer cast that picks the sample.
    if (!(t > 0.0f)) return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

// Exact comparison without a tolerance: keys that differ only by rounding count as different.
bool SameValue(float a, float b) { return a == b; }
bool SameValue(int a, int b) { return a == b; }
bool SameValue(const vfxColour& a, const vfxColour& b) { return a == b; }

// Float timelines read the middle two as control points, so their times have no effect there; a
// four-key colour timeline uses all four times.
constexpr float kFourKeyTimes[4] = {0.0f, 0.2f, 0.8f, 1.0f};
constexpr float kTwoKeyTimes[2] = {0.0f, 1.0f};

// Fills sample k from (time, value, variation) and keeps the running change test.
template <class T>
void PutSample(TimelineSamples<T>& s, int k, float time, T value, T variation, bool& changing) {
    s.sampleTimes[k] = time;
    s.sampleValues[k] = value;
    s.sampleVariations[k] = variation;
    if (k > 0) {
        // The span before sample k is known only now, so each call completes the entry of its
        // predecessor. The times must rise strictly or this divides by zero.
        s.sampleInvSpans[k - 1] = 1.0f / (s.sampleTimes[k] - s.sampleTimes[k - 1]);
        // Variation counts as change even when the values are equal, because EvaluateMany ignores
        // the random factors of a constant timeline.
        changing = changing || s.sampleValues[k] != s.sampleValues[k - 1] || s.sampleVariations[k] != T();
    }
}

// Samples the keys through the type's own EvaluateKeys. That returns a reference to the one
// evalKey, so each result is copied into the tables before the next call overwrites it.
template <class T, class Timeline>
void BakeInto(Timeline& timeline, TimelineSamples<T>& s) {
    // Allocated on the first bake and then refilled in place; the constructors already bake once,
    // so evaluation finds tables.
    if (!s.sampleTimes) {
        s.sampleTimes = std::make_unique<float[]>(kQvTimelineSamples);
        s.sampleInvSpans = std::make_unique<float[]>(kQvTimelineSamples);
        s.sampleValues = std::make_unique<T[]>(kQvTimelineSamples);
        s.sampleVariations = std::make_unique<T[]>(kQvTimelineSamples);
    }
    bool changing = false;
    // Leaves the loop at 41, with entry 41 for the exact end at 1 and entry 42 for the sentinel.
    int k = 0;
    // The times are single-precision sums on purpose: 41 samples below 1, the last 0.99999958.
    for (float x = 0.0f; 1.0f > x && k < kQvTimelineSamples - 2; x += 0.025f, ++k) {
        const auto& e = timeline.EvaluateKeys(x);
        PutSample<T>(s, k, x, e.value, e.variation, changing);
    }
    const auto& end = timeline.EvaluateKeys(1.0f);
    PutSample<T>(s, k, 1.0f, end.value, end.variation, changing);
    const int last = k;
    // The sentinel repeats the end sample. Its time of 1.1 gives entry 41 a finite inverse span of
    // about 10.
    for (++k; k < kQvTimelineSamples; ++k) {
        s.sampleTimes[k] = 1.1f;
        s.sampleValues[k] = s.sampleValues[last];
        s.sampleVariations[k] = s.sampleVariations[last];
        s.sampleInvSpans[k - 1] = 1.0f / (s.sampleTimes[k] - s.sampleTimes[k - 1]);
    }
    s.sampleInvSpans[kQvTimelineSamples - 1] = 0.0f;
    timeline.dirty = false;
    // Replaces the answer of CheckConstant, which looked only at key values, with one that also
    // covers variations and the curve between the keys.
    timeline.isConstant = !changing;
}

// The interpolated (value, variation) of the tables at t, already clamped.
template <class T>
inline void Lerp(const TimelineSamples<T>& s, float t, float& value, float& variation) {
    // The samples lie 1/40 apart, so the index comes without a search: t = 0.31 gives k = 12 and x
    // of about 0.4, hence 0.6 of sample 12 plus 0.4 of sample 13. At t = 1, k is 40 and x is 1,
    // which yields the end sample; k + 1 never passes 41.
    const int k = static_cast<int>(t * 40.0f);
    const float x = (t - s.sampleTimes[k]) * s.sampleInvSpans[k];
    const float o = 1.0f - x;
    value = static_cast<float>(s.sampleValues[k]) * o + static_cast<float>(s.sampleValues[k + 1]) * x;
    variation = static_cast<float>(s.sampleVariations[k]) * o + static_cast<float>(s.sampleVariations[k + 1]) * x;
}

} // namespace

// ---- Shared ----------------------------------------------------------------------------------------------

template <class T>
void TimelineKeys<T>::CheckConstant() {
    isConstant = true;
    dirty = true;
    const std::uint32_t used = UsedKeys();
    // Walks down and stops at 1, so the unsigned index cannot wrap; with no key or a single one
    // the loop does not run and the timeline counts as constant.
    for (std::uint32_t i = used > 0 ? used - 1 : 0; i >= 1; --i) {
        if (!SameValue((*this)[i - 1].Value(), (*this)[i].Value())) {
            isConstant = false;
            break;
        }
    }
}

// Writes every key in the list, not just those UsedKeys counts.
template <class T>
void TimelineKeys<T>::AppendKeysText(std::string& out) const {
    for (const Key& key : *this) qv_VFX_AppendKeyText(out, key);
}

// Takes the last key strictly before t. With keys at 0, 0.5 and 1, t = 0.75 gives keys 1 and 2
// with fraction 0.5, while t = 0.5 gives keys 0 and 1 with fraction 1, which is key 1 itself.
template <class T>
void TimelineKeys<T>::FindLinear(float t, std::uint32_t& from, std::uint32_t& to, float& fraction) const {
    const std::uint32_t used = UsedKeys();
    std::uint32_t i = 0;
    for (std::uint32_t j = 1; j < used && t > (*this)[j].time; ++j) i = j;
    from = i;
    // Either t is past the last key or there is only one: both indices name the same key, so the
    // caller's blend returns it unchanged.
    if (i + 1 >= used) {
        to = i;
        fraction = 0.0f;
        return;
    }
    to = i + 1;
    const float span = (*this)[to].time - (*this)[from].time;
    // With ordinary numbers only the first pair gets here, as for a later pair t lies after one
    // key and not after the other. Two keys at 0 with t = 0 give the second.
    if (!(span > 0.0f)) {
        fraction = 1.0f;  // a zero (or backwards) span takes the later key
        return;
    }
    const float f = (t - (*this)[from].time) / span;
    // Held to the segment: a time before the first key (or a key list out of order) would otherwise carry
    // the value past its keys, and a colour component carried past its range would wrap when cut to 16 bits.
    fraction = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
}

// The callbacks hold this timeline's address, so a key has to be bound by the timeline that
// contains it; OnKeysReplaced does so for the whole list after an assignment.
template <class T>
void TimelineKeys<T>::BindKey(Key& key) {
    key.SetListener(new QV::TDelegate0<TimelineKeys, void>(this, &TimelineKeys::CheckConstant));
    key.SetNotifier(
        new QV::TDelegate2<TimelineKeys, void, const unsigned int*, void*>(this, &TimelineKeys::OnKeyFieldChanged));
}

template <class T>
void TimelineKeys<T>::MakeDefaultKeys(const float* times, int count) {
    QV_ASSERT_MSG(count <= 0 || times, "a time for every key");
    this->SetListener(new QV::TDelegate0<TimelineKeys, void>(this, &TimelineKeys::OnKeysReplaced));
    this->SetNotifier(
        new QV::TDelegate2<TimelineKeys, void, const unsigned int*, T*>(this, &TimelineKeys::OnKeyReplaced));
    // evalKey serves as the template for the appended keys: the current value with no variation.
    // Each key's time is set after it has been appended.
    evalKey.value = value;
    evalKey.variation = T();
    evalKey.valueRef = &evalKey.value;
    this->Clear();
    for (int i = 0; i < count; ++i) {
        this->Append(evalKey);
        (*this)[static_cast<std::uint32_t>(i)].time = times[i];
    }
    keyCount = this->count();
}

template <class T>
void TimelineKeys<T>::OnKeysReplaced() {
    keyCount = this->count();
    for (Key& key : *this) BindKey(key);
    CheckConstant();
}

// A missing or out-of-range index binds nothing, but the constancy check still runs and the
// timeline becomes dirty. keyCount stays as the last whole replacement left it.
template <class T>
void TimelineKeys<T>::OnKeyReplaced(const unsigned int* index, T*) {
    if (index && *index < this->count()) BindKey((*this)[*index]);
    CheckConstant();
}

template <class T>
void TimelineKeys<T>::OnKeyFieldChanged(const unsigned int*, void*) {
    CheckConstant();
}

// The member definitions above are visible only in this source file, so other sources link against
// these three instantiations; a further key type needs its own line here.
template class TimelineKeys<float>;
template class TimelineKeys<int>;
template class TimelineKeys<vfxColour>;

// ---- Float -----------------------------------------------------------------------------------------------

TimelineProperty<float>::TimelineProperty(float initial) : TimelineKeys<float>(initial) {
    InitDefaultKeys();
    // Comes after the bake and sets dirty again, so a new timeline has usable tables and is still
    // due for a Bake.
    OnKeysReplaced();
}

// Starts from a zero timeline, so the tables hold zeros until the copied keys are baked. The id
// and isStatic are set here because the assignment leaves them alone.
TimelineProperty<float>::TimelineProperty(const TimelineProperty& other) : TimelineProperty() {
    *this = other;
    id = qv_Timeline_NextPropertyId();
    isStatic = other.isStatic;
    if (!isStatic) {
        m_live = true;
        qv_Timeline_AddLiveProperty();
    }
    qv_Timeline_EnsureRecorder();
}

// Copies neither the tables nor the pending change mark; OnKeysReplaced at the end rebinds the
// keys and sets dirty.
TimelineProperty<float>& TimelineProperty<float>::operator=(const TimelineProperty& other) {
    if (this == &other) return *this;
    QV::CLuaCollection<Key>::operator=(other);
    value = other.value;
    evalKey = other.evalKey;
    // A property that reads its own value keeps reading its own; one bound elsewhere shares the binding.
    valueSource = other.valueSource == &other.value ? &value : other.valueSource;
    kind = other.kind;
    owner = other.owner;
    key = other.key;
    OnKeysReplaced();
    return *this;
}

TimelineProperty<float>::~TimelineProperty() {
    // Balances the count taken in the copy constructor, the one place that sets m_live; a timeline
    // made from an initial value was not counted.
    if (m_live) qv_Timeline_RemoveLiveProperty();
}

bool TimelineProperty<float>::TakeChange(bool suppress) {
    // The exchange clears the mark even when suppress is true, so a suppressed change is used up
    // and not recorded later. A writer that marks after the exchange is picked up by the next
    // call.
    const bool wasChanged = changed.exchange(0, std::memory_order_acq_rel) == 1;
    if (wasChanged && !suppress && kind == kRecordableFloat && qv_Timeline_HasRecorder())
        qv_Timeline_Record(owner, key, *valueSource);
    return wasChanged;
}

// Looks up this property's owner with the key passed in, not with the key field that TakeChange
// records under.
float TimelineProperty<float>::GetRecordedValue(std::uint32_t ownerKey) const {
    if (!qv_Timeline_HasRecorder()) return isStatic ? *valueSource : 0.0f;
    float recorded = 0.0f;
    return qv_Timeline_Find(owner, ownerKey, &recorded) ? recorded : 0.0f;
}

void TimelineProperty<float>::InitDefaultKeys() {
    MakeDefaultKeys(kFourKeyTimes, 4);
    Bake();
}

const VFXKeyframe<float>& TimelineProperty<float>::EvaluateKeys(float t) {
    const std::uint32_t used = UsedKeys();
    evalKey.time = t;
    evalKey.valueRef = &evalKey.value;
    std::uint32_t b = 0;
    // Steps over end keys only. With seven keys whose ends lie at 0, 0.5 and 1, t = 0.75 picks b =
    // 3 and c = 0.5; t = 0.5 stays in the first segment with c = 1 and so gives its end key.
    for (std::uint32_t e = 0; e < used && t > (*this)[e].time; e += 3) b = e;
    if (b + 3 >= used) {
        // No complete segment covers t (fewer than four keys, or t after the last end key): the curve is
        // its default there, as value and as variation alike (so an empty curve with a non-zero default
        // bakes as changing, its samples' variations not being 0).
        evalKey.value = value;
        evalKey.variation = value;
        return evalKey;
    }
    const Key& k0 = (*this)[b];
    const Key& k3 = (*this)[b + 3];
    const float span = k3.time - k0.time;
    // Not clamped: a t before the first anchor extrapolates the first segment. A zero (or backwards)
    // span would divide by nothing; it takes the segment's end.
    const float c = span > 0.0f ? (t - k0.time) / span : 1.0f;
    const float o = 1.0f - c;
    const float o2 = o * o, o3 = o * o * o, c2 = c * c, c3 = c * c * c;
    const float p0 = k0.Value(), p1 = (*this)[b + 1].Value(), p2 = (*this)[b + 2].Value(), p3 = k3.Value();
    // The weights sum to 1 only up to rounding: a flat segment yields its value exactly, so that a timeline
    // of equal keys bakes as constant.
    if (p0 == p1 && p1 == p2 && p2 == p3) {
        evalKey.value = p0;
    } else {
        evalKey.value = o3 * p0 + 3.0f * o2 * c * p1 + 3.0f * o * c2 * p2 + c3 * p3;
    }
    // Equal variations are passed through exactly, for the same rounding reason as the flat
    // segment above.
    if (k0.variation == k3.variation) {
        evalKey.variation = k0.variation;
    } else {
        // The control keys' variations are left out: each end takes the weight of the control
        // point next to it. At c = 0.25 the weights are 0.84375 and 0.15625, so variations 0 and 2
        // give 0.3125.
        evalKey.variation = (o3 + 3.0f * o2 * c) * k0.variation + (3.0f * o * c2 + c3) * k3.variation;
    }
    return evalKey;
}

void TimelineProperty<float>::Bake() { BakeInto<float>(*this, *this); }

// The returned reference is to the value field, so the next evaluation changes what it shows. A
// value of 10 with variation 2 and r = -0.5 gives 9.
const float& TimelineProperty<float>::Evaluate(float t, float r) {
    float v, var;
    Lerp(*this, ClampTime(t), v, var);
    value = var * r + v;
    return value;
}

TimelineProperty<float>::Parts TimelineProperty<float>::EvaluateParts(float t) const {
    Parts parts;
    Lerp(*this, ClampTime(t), parts.value, parts.variation);
    return parts;
}

void TimelineProperty<float>::EvaluateMany(float* out, const float* ages, std::uint32_t count, const float* randoms,
                                           const float* scales) const {
    // A constant timeline reads neither ages nor randoms; otherwise randoms needs an entry for
    // every age, while scales may be null in both cases.
    if (isConstant) {
        const float v = sampleValues[0];
        if (scales) {
            for (std::uint32_t i = 0; i < count; ++i) out[i] = v * scales[i];
        } else {
            for (std::uint32_t i = 0; i < count; ++i) out[i] = v;
        }
        return;
    }
    const float* times = sampleTimes.get();
    const float* inv = sampleInvSpans.get();
    const float* values = sampleValues.get();
    const float* variations = sampleVariations.get();
    // The same arithmetic as Lerp, written out over the raw tables; a change to the sample spacing
    // or the blend has to be made in both.
    for (std::uint32_t i = 0; i < count; ++i) {
        const float t = ClampTime(ages[i]);
        const int k = static_cast<int>(t * 40.0f);
        const float x = (t - times[k]) * inv[k];
        const float o = 1.0f - x;
        float result = (variations[k] * o + variations[k + 1] * x) * randoms[i] + (values[k] * o + values[k + 1] * x);
        if (scales) result *= scales[i];
        out[i] = result;
    }
}

// ---- Int -------------------------------------------------------------------------------------------------

TimelineProperty<int>::TimelineProperty(int initial) : TimelineKeys<int>(initial) {
    InitDefaultKeys();
    OnKeysReplaced();
}

// Starting from other.value means the tables hold that value at every age until the copied keys
// are baked.
TimelineProperty<int>::TimelineProperty(const TimelineProperty& other) : TimelineProperty(other.value) {
    *this = other;
}

TimelineProperty<int>& TimelineProperty<int>::operator=(const TimelineProperty& other) {
    if (this == &other) return *this;
    QV::CLuaCollection<Key>::operator=(other);
    value = other.value;
    evalKey = other.evalKey;
    OnKeysReplaced();
    return *this;
}

void TimelineProperty<int>::InitDefaultKeys() {
    MakeDefaultKeys(kTwoKeyTimes, 2);
    Bake();
}

const VFXKeyframe<int>& TimelineProperty<int>::EvaluateKeys(float t) {
    evalKey.time = t;
    evalKey.valueRef = &evalKey.value;
    // FindLinear needs a key, so an empty list is answered here with the default value and no
    // variation.
    if (UsedKeys() == 0) {
        evalKey.value = value;
        evalKey.variation = 0;
        return evalKey;
    }
    std::uint32_t i, j;
    float f;
    FindLinear(t, i, j, f);
    const Key& a = (*this)[i];
    const Key& b = (*this)[j];
    evalKey.variation =
        static_cast<int>(static_cast<float>(a.variation) * (1.0f - f) + static_cast<float>(b.variation) * f);
    // Samples are whole numbers: on a line from 0 to 10 the sample at 0.375 is 3, not 3.75, and
    // the table lookup then blends between such truncated samples.
    evalKey.value = static_cast<int>(static_cast<float>(a.Value()) * (1.0f - f) + static_cast<float>(b.Value()) * f);
    return evalKey;
}

void TimelineProperty<int>::Bake() { BakeInto<int>(*this, *this); }

const int& TimelineProperty<int>::Evaluate(float t, float r) {
    value = EvaluateAt(t, r);
    return value;
}

int TimelineProperty<int>::EvaluateAt(float t, float r) const {
    float v, var;
    Lerp(*this, ClampTime(t), v, var);
    // Cut to an integer only after the random part is added: value 1 with variation 2 and r =
    // -0.75 is -0.5, which becomes 0.
    return static_cast<int>(var * r + v);
}

// ---- Colour ----------------------------------------------------------------------------------------------

TimelineProperty<vfxColour>::TimelineProperty(const vfxColour& initial) : TimelineKeys<vfxColour>(initial) {
    InitDefaultKeys(false);
    OnKeysReplaced();
}

TimelineProperty<vfxColour>::TimelineProperty(const TimelineProperty& other) : TimelineProperty(other.value) {
    *this = other;
}

TimelineProperty<vfxColour>& TimelineProperty<vfxColour>::operator=(const TimelineProperty& other) {
    if (this == &other) return *this;
    QV::CLuaCollection<Key>::operator=(other);
    value = other.value;
    evalKey = other.evalKey;
    OnKeysReplaced();
    return *this;
}

void TimelineProperty<vfxColour>::InitDefaultKeys(bool fourKeys) {
    if (fourKeys) {
        MakeDefaultKeys(kFourKeyTimes, 4);
    } else {
        MakeDefaultKeys(kTwoKeyTimes, 2);
    }
}

const vfxColour& TimelineProperty<vfxColour>::Evaluate(float t, float r) {
    if (UsedKeys() == 0) return value;
    value = EvaluateAt(t, r);
    return value;
}

vfxColour TimelineProperty<vfxColour>::EvaluateAt(float t, float r) const {
    if (UsedKeys() == 0) return value;
    vfxColour out = value;
    std::uint32_t i, j;
    float f;
    // A NaN time would pass through the fraction's range test and reach the casts to short below.
    // Other times need no clamp, since FindLinear holds to the end keys.
    FindLinear(std::isnan(t) ? 0.0f : t, i, j, f);
    const Key& a = (*this)[i];
    const Key& b = (*this)[j];
    const vfxColour& va = a.Value();
    const vfxColour& vb = b.Value();
    for (int c = 0; c < 3; ++c) {
        // The spread is cut to a whole number before r scales it, and one r serves all three
        // components. Values 100 and 200 with variations 10 and 20 at f = 0.25 give 125 and 12; r
        // = 0.5 then yields 131.
        const auto spread =
            static_cast<short>(static_cast<float>(a.variation[c]) * (1.0f - f) + static_cast<float>(b.variation[c]) * f);
        out[c] = static_cast<short>(static_cast<float>(va[c]) * (1.0f - f) + static_cast<float>(vb[c]) * f +
                                    static_cast<float>(spread) * r);
    }
    return out;
}
