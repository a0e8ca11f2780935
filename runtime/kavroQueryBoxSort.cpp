/*
 * Sorts linked boxes with a bottom-up merge sort that rewrites only their next links; the boxes
 * stay where they are in the array. Each pass cuts two neighbouring runs off the list, merges them
 * and hangs the result on the new list, then doubles the run width. Inside, -1 stands for the end
 * of a list, while the boxes store it as all ones.
 */
#include "kavroQueryBoxSort.hpp"

namespace Kavro::Runtime {

namespace {

constexpr u32 kEnd = 0xFFFFFFFFu;

i32 linkOf(const QueryBox& box) { return box.next == kEnd ? -1 : static_cast<i32>(box.next); }

// Merges two sorted lists; on equal keys the left one goes first.
i32 merge(QueryBox* boxes, i32 left, i32 right, i32& tail) {
    i32 head = -1;
    tail = -1;
    auto append = [&](i32 i) {
        if (tail < 0) {
            head = i;
        } else {
            boxes[tail].next = static_cast<u32>(i);
        }
        tail = i;
    };
    while (left >= 0 && right >= 0) {
        if (boxes[right].key < boxes[left].key) {
            const i32 next = linkOf(boxes[right]);
            append(right);
            right = next;
        } else {
            const i32 next = linkOf(boxes[left]);
            append(left);
            left = next;
        }
    }
    // One run is used up, so the other follows in its order. Its last box already ends in kEnd
    // from the cut, which terminates the merged list.
    for (i32 rest = left >= 0 ? left : right; rest >= 0;) {
        const i32 next = linkOf(boxes[rest]);
        append(rest);
        rest = next;
    }
    return head;
}

// Cuts the first n elements off the list at start; returns the rest.
i32 cut(QueryBox* boxes, i32 start, i32 n) {
    // Takes n - 1 steps: for 5, 2, 7 and n = 2 it stops at box 2, ends the list there and returns
    // 7. A start of -1 gives -1.
    for (i32 k = 1; start >= 0 && k < n; ++k) {
        start = linkOf(boxes[start]);
    }
    if (start < 0) {
        return -1;
    }
    const i32 rest = linkOf(boxes[start]);
    boxes[start].next = kEnd;
    return rest;
}

} // namespace

void sortBoxList(QueryBox* boxes, i32 first, i32 count, i32& head, i32& tail) {
    head = -1;
    tail = -1;
    if (count <= 0 || first < 0) {
        return;
    }
    // Terminate the list after count elements.
    cut(boxes, first, count);
    head = first;
    // Bottom-up: merge runs of width 1, 2, 4, ... until one run remains.
    for (i32 width = 1; width < count; width *= 2) {
        i32 rest = head;
        i32 newHead = -1;
        i32 newTail = -1;
        while (rest >= 0) {
            const i32 left = rest;
            // With an odd number of runs the last right run is -1, and the merge passes the left
            // one through. Five boxes take widths 1, 2 and 4, the last merging four with one.
            const i32 right = cut(boxes, left, width);
            rest = cut(boxes, right, width);
            i32 mergedTail;
            const i32 merged = merge(boxes, left, right, mergedTail);
            if (newTail < 0) {
                newHead = merged;
            } else {
                boxes[newTail].next = static_cast<u32>(merged);
            }
            newTail = mergedTail;
        }
        head = newHead;
    }
    tail = head;
    // Walking from the head also covers a single box, for which no merge pass runs.
    while (linkOf(boxes[tail]) >= 0) {
        tail = linkOf(boxes[tail]);
    }
}

} // namespace Kavro::Runtime
