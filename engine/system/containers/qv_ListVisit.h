// qv_List_VisitUntil: visits a list's elements in order until the callback answers something other
// than 0, and returns that answer (0 when the list is empty or every call answered 0).
// qv_List_Count: the number of nodes of a singly linked list of nodes that name the next one in `next`.
#pragma once

#include <cstdint>

template <class List, class Element>
int qv_List_VisitUntil(List& list, int (*callback)(Element& element, void* user_data), void* user_data) {
    for (auto& element : list) {
        if (const int answer = callback(element, user_data)) return answer;
    }
    return 0;
}

template <class Node>
std::uint32_t qv_List_Count(const Node* first) {
    std::uint32_t count = 0;
    for (const Node* node = first; node; node = node->next) ++count;
    return count;
}
