// qv_List_VisitUntil: visits a list's elements in order until the callback answers something other
// than 0, and returns that answer (0 when the list is empty or every call answered 0).
#pragma once

template <class List, class Element>
int qv_List_VisitUntil(List& list, int (*callback)(Element& element, void* user_data), void* user_data) {
    for (auto& element : list) {
        if (const int answer = callback(element, user_data)) return answer;
    }
    return 0;
}
