/*
 * Runs list operations on elements held on the stack and compares the resulting order by name. The
 * list object works on head and tail variables owned by each test, so the tests read those
 * variables directly after every step. A links struct tells the list which fields of an element to
 * use, and walk() takes the same struct to decide whether back links can be checked.
 */
#include "kavroIntrusiveList.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Kavro;

namespace {

struct Element {
    char name;
    Element* next = nullptr;
    Element* previous = nullptr;
};

struct DoublyLinks {
    static Element*& next(Element* e) { return e->next; }
    static Element*& previous(Element* e) { return e->previous; }
};

// Without a previous accessor the list is singly linked, and walk() skips its back link check.
struct SinglyLinks {
    static Element*& next(Element* e) { return e->next; }
};

// The names from head to tail, checking the back links of a doubly linked list and the
// tail on the way.
template <class Links>
std::string walk(Element* head, Element* tail) {
    std::string names;
    Element* last = nullptr;
    for (Element* e = head; e; e = e->next) {
        if constexpr (requires { Links::previous(e); }) {
            EXPECT_EQ(e->previous, last) << e->name;
        }
        names += e->name;
        last = e;
    }
    // With a null head the loop does not run and last stays null, so an empty list must have a
    // null tail.
    EXPECT_EQ(tail, last);
    return names;
}

} // namespace

TEST(IntrusiveList, DoublyLinkedWithTail) {
    Element a{'a'}, b{'b'}, c{'c'}, d{'d'};
    Element* head = nullptr;
    Element* tail = nullptr;
    IntrusiveList<Element, DoublyLinks> list(head, tail);
    list.pushBack(&b);
    list.pushFront(&a);
    list.pushBack(&c);
    list.pushBack(&d);
    EXPECT_EQ(walk<DoublyLinks>(head, tail), "abcd");
    // Unlinking from the middle, the tail and the head.
    struct Row { Element* unlinked; const char* left; };
    const Row rows[] = {{&c, "abd"}, {&d, "ab"}, {&a, "b"}};
    // Each row starts from what the row before left: abcd loses c, then d, which moves the tail to
    // b, then a, which moves the head to b.
    for (const Row& r : rows) {
        list.unlink(r.unlinked);
        EXPECT_EQ(walk<DoublyLinks>(head, tail), r.left) << r.unlinked->name;
        // Cleared links let an unlinked element be inserted again, as d is below.
        EXPECT_EQ(r.unlinked->next, nullptr);
        EXPECT_EQ(r.unlinked->previous, nullptr);
    }
    EXPECT_EQ(list.popFront(), &b);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(tail, nullptr);
    list.pushFront(&d);
    EXPECT_EQ(walk<DoublyLinks>(head, tail), "d");
}

TEST(IntrusiveList, DoublyLinkedByHeadAlone) {
    Element a{'a'}, b{'b'}, c{'c'};
    Element* head = nullptr;
    IntrusiveList<Element, DoublyLinks> list(head);
    for (Element* e : {&c, &b, &a})
        list.pushFront(e);
    // This list keeps no tail variable, so the expected last element is passed by hand.
    EXPECT_EQ(walk<DoublyLinks>(head, &c), "abc");
    list.unlink(&c);
    list.unlink(&a);
    EXPECT_EQ(walk<DoublyLinks>(head, &b), "b");
    list.unlink(&b);
    EXPECT_EQ(head, nullptr);
}

TEST(IntrusiveList, SinglyLinkedQueue) {
    Element a{'a'}, b{'b'}, c{'c'};
    Element* head = nullptr;
    Element* tail = nullptr;
    IntrusiveList<Element, SinglyLinks> queue(head, tail);
    for (Element* e : {&a, &b, &c})
        queue.pushBack(e);
    EXPECT_EQ(walk<SinglyLinks>(head, tail), "abc");
    EXPECT_EQ(queue.popFront(), &a);
    EXPECT_EQ(queue.popFront(), &b);
    EXPECT_EQ(walk<SinglyLinks>(head, tail), "c");
    EXPECT_EQ(queue.popFront(), &c);
    // A tail still pointing at c would make the next pushBack link behind an element that has left
    // the queue.
    EXPECT_EQ(tail, nullptr);
}
