// Operations of a list threaded through its elements' own link fields: the scene store's
// dirty lists, the deleted-node list and the database's instance chains. The list is
// known by its head, and by its tail too when it keeps one. Links names the fields:
// static T*& next(T*) and, for a doubly linked list, static T*& previous(T*).
#pragma once

namespace Kavro {

template <class T, class Links>
class IntrusiveList {
public:
    explicit IntrusiveList(T*& head) : m_head(head), m_tail(nullptr) {}
    IntrusiveList(T*& head, T*& tail) : m_head(head), m_tail(&tail) {}

    T* front() const { return m_head; }

    void pushFront(T* e) {
        Links::next(e) = m_head;
        if constexpr (kDoubly) {
            Links::previous(e) = nullptr;
            if (m_head)
                Links::previous(m_head) = e;
        }
        if (!m_head && m_tail)
            *m_tail = e;
        m_head = e;
    }

    // Only for a list that keeps its tail.
    void pushBack(T* e) {
        T*& tail = *m_tail;
        Links::next(e) = nullptr;
        if constexpr (kDoubly)
            Links::previous(e) = tail;
        if (tail)
            Links::next(tail) = e;
        else
            m_head = e;
        tail = e;
    }

    // Takes the head off a list that is not empty. A doubly linked element leaves with
    // both links cleared; a singly linked one keeps its next link.
    T* popFront() {
        T* e = m_head;
        m_head = Links::next(e);
        if constexpr (kDoubly) {
            if (m_head)
                Links::previous(m_head) = nullptr;
            Links::previous(e) = nullptr;
            Links::next(e) = nullptr;
        }
        if (!m_head && m_tail)
            *m_tail = nullptr;
        return e;
    }

    // Takes a member out of a doubly linked list; it leaves with both links cleared.
    void unlink(T* e) {
        T* previous = Links::previous(e);
        T* next = Links::next(e);
        if (previous)
            Links::next(previous) = next;
        else
            m_head = next;
        if (next)
            Links::previous(next) = previous;
        else if (m_tail)
            *m_tail = previous;
        Links::previous(e) = nullptr;
        Links::next(e) = nullptr;
    }

    // Puts e at the head of a doubly linked list, taking it out first when it is a member:
    // the list that unlink and pushFront make, with e's own links looked up once. A member
    // already at the head stays where it is.
    void moveToFront(T* e, bool member) {
        T*& next = Links::next(e);
        T*& previous = Links::previous(e);
        if (member) {
            if (m_head == e)
                return;
            // Not the head, so it has a previous member.
            Links::next(previous) = next;
            if (next)
                Links::previous(next) = previous;
            else if (m_tail)
                *m_tail = previous;
        }
        next = m_head;
        previous = nullptr;
        if (m_head)
            Links::previous(m_head) = e;
        else if (m_tail)
            *m_tail = e;
        m_head = e;
    }

private:
    static constexpr bool kDoubly = requires(T* e) { Links::previous(e); };

    T*& m_head;
    T** m_tail;
};

} // namespace Kavro
