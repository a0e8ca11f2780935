// Float operations defined on the bit pattern, so they give the same result on every
// target and never depend on the processor's rounding mode.
#pragma once

#include "kavroDefs.hpp"

#include <bit>
#include <limits>

namespace Kavro {

inline constexpr u32 kFloatSignBit = 0x80000000u;
inline constexpr u32 kFloatMagnitudeBits = 0x7FFFFFFFu;
inline constexpr u32 kFloatExponentBits = 0x7F800000u;
inline constexpr u32 kFloatMantissaBits = 0x007FFFFFu;
inline constexpr u32 kFloatExponentBias = 127;
inline constexpr u32 kFloatMantissaWidth = 23;

inline u32 floatBits(f32 value) { return std::bit_cast<u32>(value); }
inline f32 floatFromBits(u32 bits) { return std::bit_cast<f32>(bits); }

// False for infinities and NaNs: the exponent bits are all ones.
inline bool isFinite(f32 value) { return (floatBits(value) & kFloatExponentBits) != kFloatExponentBits; }

// The next representable float above value: one bit pattern up for a positive value, one
// down for a negative one, the smallest subnormal for either zero.
inline f32 nextFloatAbove(f32 value) {
    u32 bits = floatBits(value);
    if ((bits & kFloatMagnitudeBits) == 0)
        return floatFromBits(1);
    return floatFromBits((bits & kFloatSignBit) ? bits - 1 : bits + 1);
}

namespace Detail {

// Floor of value as a 64-bit integer, exact for |value| < 2^32; larger magnitudes give
// +-2^32 and NaN gives 0, so that the 32-bit forms below saturate.
inline i64 floorWide(f32 value) {
    constexpr i64 kLimit = i64(1) << 32;
    u32 bits = floatBits(value);
    u32 magnitude = bits & kFloatMagnitudeBits;
    bool negative = (bits & kFloatSignBit) != 0;
    if (magnitude > kFloatExponentBits)
        return 0;
    u32 exponent = magnitude >> kFloatMantissaWidth;
    if (exponent < kFloatExponentBias)  // |value| < 1
        return (negative && magnitude != 0) ? -1 : 0;
    u32 shift = exponent - kFloatExponentBias;  // value = 1.mantissa * 2^shift
    if (shift >= 32)
        return negative ? -kLimit : kLimit;
    u64 mantissa = (magnitude & kFloatMantissaBits) | (kFloatMantissaBits + 1);
    u64 whole;
    bool fraction = false;
    if (shift >= kFloatMantissaWidth) {
        whole = mantissa << (shift - kFloatMantissaWidth);
    } else {
        u32 dropped = kFloatMantissaWidth - shift;
        whole = mantissa >> dropped;
        fraction = (mantissa & ((u64(1) << dropped) - 1)) != 0;
    }
    if (!negative)
        return i64(whole);
    return -i64(whole) - (fraction ? 1 : 0);
}

} // namespace Detail

// value clamped into the range of i32.
inline i32 saturateToInt(i64 value) {
    if (value > std::numeric_limits<i32>::max())
        return std::numeric_limits<i32>::max();
    if (value < std::numeric_limits<i32>::min())
        return std::numeric_limits<i32>::min();
    return i32(value);
}

// Round toward minus infinity; exact within the range of i32, saturating outside it,
// 0 for NaN.
inline i32 floorToInt(const f32& value) { return saturateToInt(Detail::floorWide(value)); }

// Round toward plus infinity, as -floorToInt(-value), with the same range rules.
inline i32 ceilToInt(const f32& value) { return saturateToInt(-Detail::floorWide(-value)); }

} // namespace Kavro
