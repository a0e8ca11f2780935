// One camera's history of one object slot: how many updates in a row found the object
// visible or hidden, the camera frame of the last update, and the flags the traversal keeps
// with it. The API worker resets it; the traversal applies the run rules below.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

struct CameraObjectEntry {
    static constexpr u32 kHiddenRunMask = 0x7Fu;
    static constexpr u32 kMaxHiddenRun = 127;
    static constexpr u32 kVisibleRunShift = 7;
    static constexpr u32 kMaxVisibleRun = 63;
    static constexpr u32 kVisibleRunMask = kMaxVisibleRun << kVisibleRunShift;
    // The object's bitmask and the camera's have no bit in common.
    static constexpr u32 kHiddenByBitmask = 0x2000u;
    // A group query that held the object came back visible: next time it is queried alone.
    static constexpr u32 kGroupVisible = 0x4000u;
    // The traversal reported the object visible.
    static constexpr u32 kReportedVisible = 0x8000u;
    // What a reset clears of word 0.
    static constexpr u32 kResetMask = 0x7FFFu;

    u32 state = 0;
    // Camera frame (the camera's request counter) of the last update of the runs.
    u32 frame = 0;
    // Camera frame of the request that last put the object into the pending ring.
    u32 pendingFrame = 0;
    // Plane mask of the node the object was reached through, written with pendingFrame.
    u32 planeMask = 0;

    u32 hiddenRun() const { return state & kHiddenRunMask; }
    u32 visibleRun() const { return (state & kVisibleRunMask) >> kVisibleRunShift; }
    bool has(u32 flag) const { return (state & flag) != 0; }
    void set(u32 flag, bool on) { state = on ? state | flag : state & ~flag; }

    // Both runs restart when the last update is more than one camera frame old (unsigned,
    // so a counter that wrapped still compares as a small step).
    void restartIfStale(u32 cameraFrame) {
        if (cameraFrame - frame > 1)
            state &= ~(kHiddenRunMask | kVisibleRunMask);
    }
    // One update's result added to the runs; each saturates at its maximum.
    void addVisible() {
        u32 run = visibleRun();
        if (run < kMaxVisibleRun)
            ++run;
        state = (state & ~(kHiddenRunMask | kVisibleRunMask)) | (run << kVisibleRunShift);
    }
    void addHidden() {
        u32 run = hiddenRun();
        if (run < kMaxHiddenRun)
            ++run;
        state = (state & ~(kHiddenRunMask | kVisibleRunMask)) | run;
    }
    // The whole update of the runs: restart when stale, add the result, stamp the frame.
    void update(bool visible, u32 cameraFrame) {
        restartIfStale(cameraFrame);
        if (visible)
            addVisible();
        else
            addHidden();
        frame = cameraFrame;
    }

    // A slot given to a new object: the runs, the bitmask bit, the group flag and both
    // frames go; the reported bit and the plane mask stay.
    void reset() {
        state &= ~kResetMask;
        frame = 0;
        pendingFrame = 0;
    }
};

static_assert(sizeof(CameraObjectEntry) == 16);

} // namespace Kavro
