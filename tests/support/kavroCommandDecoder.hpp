// A test's own reader of the command streams that the traversal writes for the host, until
// tests read them through a commander: each command header with its payload, whether
// inline in the command queue or in the stream it announces.
#pragma once

#include "kavroDataStreamReader.hpp"
#include "kavroWorkerData.hpp"

#include <utility>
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
    // Also reads each query header's records and box corners: its payload is, per query,
    // the vertex count, the unused word and the triangle count, then 3 words per vertex.
    CommandDecoder(const WorkerData& data, bool withQueries) : CommandDecoder(data) {
        if (withQueries) {
            m_queries.attach(data.m_queuedQueryCommands);
            m_vertices.attach(data.m_vertexBufferStream);
            m_withQueries = true;
        }
    }

    // One request's commands, blocking, up to and including the end marker.
    std::vector<DecodedCommand> readRequest() {
        std::vector<DecodedCommand> out;
        while (readCommand(out) != kEndMarker) {
        }
        return out;
    }

    // The same, but every word must already be there: false at the first word that is not.
    bool readRequestWithoutWaiting(std::vector<DecodedCommand>& out) {
        m_noWait = true;
        while (!m_missing && readCommand(out) != kEndMarker) {
        }
        m_noWait = false;
        return !std::exchange(m_missing, false);
    }

    // One command with its payload, appended to out; returns its type.
    u32 readCommand(std::vector<DecodedCommand>& out) {
        DecodedCommand c;
        c.type = word(m_commands);
        c.a = word(m_commands);
        c.b = word(m_commands);
        c.count = word(m_commands);
        if (m_missing)
            return kEndMarker;
        switch (c.type) {
        case 2: read(m_commands, c.payload, 76); break;
        case 12: read(m_commands, c.payload, 2 * c.count); break;
        case 9: read(m_lines, c.payload, 11); break;
        case 8: read(m_lines, c.payload, 9); break;
        case 3: read(m_visible, c.payload, c.count * (kPointerWords + 1)); break;
        case 5:
            if (m_withQueries)
                for (u32 q = 0; q < c.count; ++q) {
                    read(m_queries, c.payload, 3);
                    const u32 vertices = c.payload[c.payload.size() - 3];
                    read(m_vertices, c.payload, 3 * vertices);
                }
            break;
        default: break;
        }
        out.push_back(std::move(c));
        return out.back().type;
    }

    // Whether a command word is waiting; never blocks.
    bool hasData() const { return m_commands.hasData(); }

private:
    u32 word(DataStreamReader& reader) {
        if (m_missing || (m_noWait && !reader.hasData())) {
            m_missing = true;
            return 0;
        }
        return reader.readWord();
    }
    void read(DataStreamReader& reader, std::vector<u32>& out, u32 count) {
        for (u32 i = 0; i < count; ++i)
            out.push_back(word(reader));
    }

    DataStreamReader m_commands;
    DataStreamReader m_lines;
    DataStreamReader m_visible;
    DataStreamReader m_queries;
    DataStreamReader m_vertices;
    bool m_withQueries = false;
    bool m_noWait = false;
    bool m_missing = false;
};

} // namespace Kavro::Test
