// A test's own reader of the command streams that the traversal writes for the host, until
// tests read them through a commander: each command header with its payload, whether
// inline in the command queue or in the stream it announces.
#pragma once

#include "kavroDataStreamReader.hpp"
#include "kavroWorkerData.hpp"

#include <vector>

namespace Kavro::Test {

struct DecodedCommand {
    u32 type = 0;
    u32 a = 0;
    u32 b = 0;
    u32 count = 0;
    std::vector<u32> payload;
};

inline constexpr u32 kEndMarker = 0x7FFFFFFF;

class CommandDecoder {
public:
    // Attaches its readers on the calling thread.
    CommandDecoder(DataStream* commands, DataStream* lines, DataStream* visible) {
        m_commands.attach(commands);
        m_lines.attach(lines);
        m_visible.attach(visible);
    }
    explicit CommandDecoder(const WorkerData& data)
        : CommandDecoder(data.m_commandQueue, data.m_debugLines, data.m_visibleQueue) {}

    // One request's commands, blocking, up to and including the end marker.
    std::vector<DecodedCommand> readRequest() {
        std::vector<DecodedCommand> out;
        for (;;) {
            DecodedCommand c;
            c.type = m_commands.readWord();
            c.a = m_commands.readWord();
            c.b = m_commands.readWord();
            c.count = m_commands.readWord();
            switch (c.type) {
            case 2: read(m_commands, c.payload, 76); break;
            case 12: read(m_commands, c.payload, 2 * c.count); break;
            case 9: read(m_lines, c.payload, 11); break;
            case 8: read(m_lines, c.payload, 9); break;
            case 3: read(m_visible, c.payload, c.count * (kPointerWords + 1)); break;
            default: break;
            }
            out.push_back(std::move(c));
            if (out.back().type == kEndMarker)
                return out;
        }
    }

    // Whether a command word is waiting; never blocks.
    bool hasData() const { return m_commands.hasData(); }

private:
    static void read(DataStreamReader& reader, std::vector<u32>& out, u32 count) {
        for (u32 i = 0; i < count; ++i)
            out.push_back(reader.readWord());
    }

    DataStreamReader m_commands;
    DataStreamReader m_lines;
    DataStreamReader m_visible;
};

} // namespace Kavro::Test
