// PlayerProfile::CTutorialProgress: the interactive tutorial's progress in a save slot, the node
// "interactive_tutorial": the next lesson of the sequence and the list of lessons learnt out of sequence
// ("concurrency_lessons_learnt": an empty text until the first lesson is added, then a list from [1]).
// A view over its node; it owns none.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {
class CDataObject;
}

namespace PlayerProfile {

class CTutorialProgress {
public:
    // Sets "next_sequence_lesson" to 1 and the lessons to the empty text, whatever the node held: a
    // profile's stored values are applied after its slots are made.
    explicit CTutorialProgress(QV::CDataObject& node);
    CTutorialProgress(const CTutorialProgress&) = delete;
    CTutorialProgress& operator=(const CTutorialProgress&) = delete;

    // The next lesson, then each lesson of the list appended.
    void SetProgress(std::int32_t next, const std::vector<std::int32_t>& lessons);
    void AddLearntLesson(std::int32_t lesson);
    void SetNextLesson(std::int32_t lesson);
    // "next_sequence_lesson" read as an integer (a bool 0 or 1, a text or table 0).
    double GetNextLesson() const;
    QV::CDataObject& GetLearntLessons() const;
    // Takes the elements [1] to [n] of the lessons out of the tree (the node stays a table) and sets the
    // next lesson to 1.
    void Reset();

private:
    QV::CDataObject* m_node;
};

}  // namespace PlayerProfile

// Appends an element to a list node: at [1] when the list is empty, after its last element otherwise
// (position max(1, size of the element vector)). Null when the list cannot grow any further.
QV::CDataObject* PlayerProfile_AppendElement(QV::CDataObject& list);
