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

    // The next stamp: at Max the wrap hook runs and the count restarts, so the stamp after
    // Max is 1 and 0 is never handed out.
    T increment() {
        if (m_value == Max) {
            onWrap();
            m_value = 0;
        }
        return ++m_value;
    }

protected:
    // Not virtual, so that a stamp stays initialised data with nothing to undo; no stamp
    // is destroyed through its base.
    ~TimeStamp() = default;

    // Runs just before the count restarts.
    virtual void onWrap() {}

    T m_value = 1;
};

} // namespace Kavro
