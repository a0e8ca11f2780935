// One 16-byte portal record of a Tome, decoded from its four words: where it leads and the
// quantised rectangle it spans. Shared by cell and cluster portals.
#pragma once

#include "kavroRuntimeVector.hpp"
#include "kavroTomeWords.hpp"

namespace Kavro::Runtime {

// A quantised coordinate (0 to 65535) in [lo, hi], computed in double precision.
f32 dequantize(u32 q, f32 lo, f32 hi);
// The quantised value of p in [lo, hi]: trunc((p - lo) x 65535 / (hi - lo)).
u32 quantize(f32 p, f32 lo, f32 hi);

struct Portal {
    u32 words[4] = {0, 0, 0, 0};

    static Portal read(const u8* record) {
        Portal p;
        for (u32 i = 0; i < 4; ++i)
            p.words[i] = loadWord(record + 4 * i);
        return p;
    }

    u32 getTargetTile() const { return words[0] & 0x3FFFFFu; }
    u32 getTargetSlot() const { return (words[0] >> 22) & 0xFu; }
    bool hasSlotCheck() const { return (words[0] >> 26) & 1u; }
    bool isGate() const { return (words[0] >> 27) & 1u; }
    bool isSkipped() const { return (words[0] >> 28) & 1u; }
    // 0: crossed by a viewer on the larger-coordinate side of the plane; 1: the smaller.
    u32 getFacing() const { return (words[0] >> 29) & 1u; }
    u32 getAxis() const { return words[0] >> 30; }
    u32 getPlane() const { return words[1] & 0xFFFFu; }
    u32 getTargetLocal() const { return words[1] >> 16; }
    u32 getGateIndex() const { return words[2]; }
    u32 getSA() const { return words[2] & 0xFFFFu; }
    u32 getSB() const { return words[2] >> 16; }
    u32 getTA() const { return words[3] & 0xFFFFu; }
    u32 getTB() const { return words[3] >> 16; }

    // The rectangle's opposite corners, dequantised in [min, max]: outA from sB and tB,
    // outB from sA and tA, both on the plane.
    void decodeRect(const Vector3& min, const Vector3& max, Vector3& outA, Vector3& outB) const;
    // c0 = outA, c2 = outB, c1 = outA with t from outB, c3 = outA with s from outB.
    void getCorners(const Vector3& min, const Vector3& max, Vector3& c0, Vector3& c1, Vector3& c2,
                    Vector3& c3) const;
    Vector3 getCenter(const Vector3& min, const Vector3& max) const;
    // The rectangle as integers: plane value on the axis, (sB, tB) then (sA, tA).
    void getQuantizedRect(u32& plane, u32 first[2], u32 second[2]) const;
};

static_assert(sizeof(Portal) == 16);

} // namespace Kavro::Runtime
