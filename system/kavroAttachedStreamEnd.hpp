// A stream end (DataStreamReader or DataStreamWriter) attached to a stream for one scope:
// attached when built, detached when destroyed (a writer's detach flushes what it staged).
#pragma once

#include "kavroDataStream.hpp"

namespace Kavro {

template <class End>
class AttachedStreamEnd {
public:
    AttachedStreamEnd(End& end, DataStream* stream) : m_end(end) { end.attach(stream); }
    ~AttachedStreamEnd() { m_end.detach(); }
    AttachedStreamEnd(const AttachedStreamEnd&) = delete;
    AttachedStreamEnd& operator=(const AttachedStreamEnd&) = delete;

private:
    End& m_end;
};

} // namespace Kavro
