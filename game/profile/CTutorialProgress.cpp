/*
 * Keeps the tutorial's state entirely in the profile node handed to the constructor, so every
 * setter writes straight into the save data and nothing is cached here. Learnt lessons go through
 * the shared append function at the end, which other list nodes of the profile use too. Making an
 * object resets the node, so stored values have to be applied after construction.
 */
#include "game/profile/CTutorialProgress.h"

#include <algorithm>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"

namespace PlayerProfile {

namespace {

constexpr const char* kNextLesson = "next_sequence_lesson";
constexpr const char* kLessonsLearnt = "concurrency_lessons_learnt";

}  // namespace

CTutorialProgress::CTutorialProgress(QV::CDataObject& node) : m_node(&node) {
    m_node->FindNamed(kNextLesson, true)->SetInt(1);
    m_node->FindNamed(kLessonsLearnt, true)->SetText("");
}

void CTutorialProgress::SetProgress(std::int32_t next, const std::vector<std::int32_t>& lessons) {
    SetNextLesson(next);
    for (std::int32_t lesson : lessons) AddLearntLesson(lesson);
}

// No check for duplicates: a lesson added twice is listed twice. When the list is full the number
// is dropped silently.
void CTutorialProgress::AddLearntLesson(std::int32_t lesson) {
    if (QV::CDataObject* element = PlayerProfile_AppendElement(GetLearntLessons())) element->SetInt(lesson);
}

void CTutorialProgress::SetNextLesson(std::int32_t lesson) { m_node->FindNamed(kNextLesson, true)->SetInt(lesson); }

double CTutorialProgress::GetNextLesson() const {
    QV_ASSERT_MSG(m_node, "tutorial progress is read from its profile node");
    // Looks up without creating, so reading never adds the value to the node; a missing one reads
    // as 0.
    const QV::CDataObject* next = m_node->FindNamed(kNextLesson, false);
    return next ? next->GetInt() : 0;
}

QV::CDataObject& CTutorialProgress::GetLearntLessons() const { return *m_node->FindNamed(kLessonsLearnt, true); }

void CTutorialProgress::Reset() {
    QV::CDataObject& lessons = GetLearntLessons();
    // Last first: taking an element out moves the ones after it down.
    for (std::size_t n = lessons.GetListedChildren().size(); n-- > 1;) {
        // With a size of 4 this detaches 3, 2 and 1; index 0 is left alone, and a size of 0 or 1
        // detaches nothing.
        if (QV::CDataObject* element = lessons.GetChildByIndex(static_cast<std::uint32_t>(n))) element->Detach();
    }
    SetNextLesson(1);
}

}  // namespace PlayerProfile

QV::CDataObject* PlayerProfile_AppendElement(QV::CDataObject& list) {
    const std::size_t size = list.GetListedChildren().size();
    // Sizes 0 and 1 both give position 1, since index 0 is not a list entry; a size of 4 gives 4,
    // just past the last element.
    const std::size_t at = std::max<std::size_t>(1, size);
    if (at > QV::CDataObject::kMaxElement) return nullptr;
    return list.GetOrCreateChildByIndex(static_cast<std::uint32_t>(at));
}
