// One camera's history of one database node: the camera frame of its last update and how
// many updates in a row found it visible or hidden. Unlike an object's, a node's runs
// never restart for age. The API worker resets it; the traversal applies the run rules.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

struct CameraNodeEntry {
    static constexpr u32 kFrameMask = 0x3FFFFFFFu;
    static constexpr u32 kHiddenRunMask = 0xFFu;
    static constexpr u32 kMaxHiddenRun = 255;
    static constexpr u32 kVisibleRunShift = 8;
    static constexpr u32 kMaxVisibleRun = 127;
    static constexpr u32 kVisibleRunMask = kMaxVisibleRun << kVisibleRunShift;
    static constexpr u32 kRunsMask = kHiddenRunMask | kVisibleRunMask;

    // Bits 0-29 the camera frame of the last update; bits 30-31 left alone by resets and
    // frame updates.
    u32 frameWord = 0;
    // Bits 0-7 the hidden run, bits 8-14 the visible run.
    u32 runs = 0;
    // Cleared by a reset; the traversal keeps its own per-request values here.
    u32 word2 = 0;
    u32 word3 = 0;

    u32 frame() const { return frameWord & kFrameMask; }
    void setFrame(u32 cameraFrame) { frameWord = (frameWord & ~kFrameMask) | (cameraFrame & kFrameMask); }
    u32 hiddenRun() const { return runs & kHiddenRunMask; }
    u32 visibleRun() const { return (runs & kVisibleRunMask) >> kVisibleRunShift; }

    void addVisible() {
        u32 run = visibleRun();
        if (run < kMaxVisibleRun)
            ++run;
        runs = (runs & ~kRunsMask) | (run << kVisibleRunShift);
    }
    void addHidden() {
        u32 run = hiddenRun();
        if (run < kMaxHiddenRun)
            ++run;
        runs = (runs & ~kRunsMask) | run;
    }
    // The whole update: add the result, stamp the frame.
    void update(bool visible, u32 cameraFrame) {
        if (visible)
            addVisible();
        else
            addHidden();
        setFrame(cameraFrame);
    }

    // A node index given to a new node: frame, runs and words 2 and 3 go; bits 30-31 of
    // word 0 and the unused bits of word 1 stay.
    void reset() {
        frameWord &= ~kFrameMask;
        runs &= ~kRunsMask;
        word2 = 0;
        word3 = 0;
    }
};

static_assert(sizeof(CameraNodeEntry) == 16);

} // namespace Kavro
