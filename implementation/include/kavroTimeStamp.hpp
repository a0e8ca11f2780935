// A stamp counter of type T that starts at 1 and runs up to Max; the visibility requests'
// global frame stamp is one (kavroFrameTimeStamp.hpp).
#pragma once

namespace Kavro {

template <class T, T Max>
class TimeStamp {
public:
    static constexpr T kMax = Max;

    constexpr TimeStamp() = default;

    T value() const { return m_value; }

protected:
    T m_value = 1;
};

} // namespace Kavro
