// A host for the command exchange: a GraphicsServices that hands out numbered query
// objects and checks their return, and a Commander that logs every command, keeps copies
// of its records and answers result requests by a chosen policy.
#pragma once

#include "kavroCommander.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace KavroTest {

using Kavro::QZ::Commander;
using Kavro::QZ::LibraryDefs;

// Query objects are the addresses of a private array, so each is told apart and checked.
class FakeGraphicsServices : public LibraryDefs::GraphicsServices {
public:
    // The array gets its full size here and never grows, so handed-out addresses stay valid for
    // the life of the services. A zero or negative count leaves it empty, and the first request
    // already gets null.
    explicit FakeGraphicsServices(int available) : m_available(available), m_tokens(size_t(available > 0 ? available : 0)) {}
    ~FakeGraphicsServices() override {
        // Objects that were never released have no entry in the map and pass here;
        // allReleasedOnce() is the check that catches them.
        for (const auto& [object, releases] : m_releases)
            EXPECT_LE(releases, 1) << "a query object was released twice";
    }

    void* allocateQueryObject() override {
        // With 2 available, the first two calls return tokens 0 and 1 and the third returns null.
        // A release does not lower m_handedOut, so no address is handed out twice.
        if (m_handedOut >= m_available)
            return nullptr;
        return &m_tokens[size_t(m_handedOut++)];
    }
    void releaseQueryObject(void* object) override {
        EXPECT_TRUE(isToken(object)) << "released an object never handed out";
        ++m_releases[object];
    }

    bool isToken(const void* object) const {
        // The empty test comes first because front() and back() are undefined on an empty vector.
        return !m_tokens.empty() && object >= &m_tokens.front() && object <= &m_tokens.back();
    }
    int handedOut() const { return m_handedOut; }
    int releasedCount() const { return int(m_releases.size()); }
    // Whether every object handed out came back exactly once.
    bool allReleasedOnce() const {
        // The map holds one entry per distinct released object, so a smaller size means some are
        // still out. With nothing handed out and nothing released the result is true.
        if (int(m_releases.size()) != m_handedOut)
            return false;
        for (const auto& entry : m_releases)
            if (entry.second != 1)
                return false;
        return true;
    }

private:
    int m_available;
    int m_handedOut = 0;
    std::vector<char> m_tokens;
    std::map<const void*, int> m_releases;
};

// How the fake host answers command QUERY_RESULTS.
enum class AnswerPolicy {
    AtOnce,       // setResult at the first request
    WhenWaited,   // only when the record's wait flag is set
    AfterPolls,   // after a number of requests for the same query
    Never,
};

// Owns its vertex and triangle arrays, so a test can read them after the command has returned.
struct QueryCopy {
    void* object = nullptr;
    unsigned int vertexCount = 0;
    unsigned int triangleCount = 0;
    std::vector<Kavro::Vector3> vertices;
    std::vector<Kavro::Vector3i> triangles;
};

struct ObjectCopy {
    void* userPointer = nullptr;
    bool occluder = false;
    unsigned int tileMask = 0;
};

class FakeCommander : public Commander {
public:
    explicit FakeCommander(LibraryDefs::GraphicsServices* services, AnswerPolicy policy = AnswerPolicy::AtOnce,
                           long long answer = 5, int polls = 0)
        : Commander(services), m_policy(policy), m_answer(answer), m_polls(polls) {}

    void command(Command code) override {
        codes.push_back(int(code));
        switch (code) {
        case VIEWER:
            viewer = getViewer();
            // The hook runs inside the command, after viewer is set, so it can use both the log so
            // far and the accessors.
            if (onViewer)
                onViewer(*this);
            break;
        case VISIBLE_OBJECTS:
            for (int i = 0; i < getDataCount(); ++i) {
                const ObjectData* o = getObjectData(i);
                objects.push_back({o->getUserPointer(), o->isOccluder(), o->getTileMask()});
            }
            // Indices one past the end and below zero must both give null.
            EXPECT_EQ(getObjectData(getDataCount()), nullptr);
            EXPECT_EQ(getObjectData(-1), nullptr);
            break;
        case ISSUE_QUERIES:
            // Queries of all batches go into one list, and these sizes split it: sizes 3 and 2
            // mean the second batch starts at queries[3].
            batchSizes.push_back(getDataCount());
            for (int i = 0; i < getDataCount(); ++i) {
                const OcclusionQueryData* q = getOcclusionQueryData(i);
                QueryCopy copy;
                copy.object = q->getQueryObject();
                copy.vertexCount = q->getVertexCount();
                copy.triangleCount = q->getTriangleCount();
                copy.vertices.assign(q->getVertices(), q->getVertices() + q->getVertexCount());
                copy.triangles.assign(q->getTriangles(), q->getTriangles() + q->getTriangleCount());
                queries.push_back(copy);
            }
            EXPECT_EQ(getOcclusionQueryData(getDataCount()), nullptr);
            break;
        case QUERY_RESULTS:
            // Counts commands, however many records each carries; waitedRequests counts records.
            ++resultRequests;
            for (int i = 0; i < getDataCount(); ++i)
                answer(*getOcclusionQueryResultData(i));
            EXPECT_EQ(getOcclusionQueryResultData(getDataCount()), nullptr);
            break;
        case LINE_2D: {
            Line2D line;
            // The accessor fills both end points and the colour through references and returns the
            // line type.
            line.type = getLine2D(line.a, line.b, line.colour);
            lines2D.push_back(line);
            break;
        }
        case LINE_3D: {
            Line3D line;
            line.type = getLine3D(line.a, line.b, line.colour);
            lines3D.push_back(line);
            break;
        }
        // Other codes leave only their entry in codes.
        default:
            break;
        }
    }

    // Reaches the protected accessors for tests that probe them directly.
    int dataCount() const { return getDataCount(); }
    const char* textMessage() const { return getTextMessage(); }

    struct Line2D {
        LibraryDefs::LineType type;
        Kavro::Vector2 a, b;
        Kavro::Vector4 colour;
    };
    struct Line3D {
        LibraryDefs::LineType type;
        Kavro::Vector3 a, b;
        Kavro::Vector4 colour;
    };

    std::vector<int> codes;
    std::vector<int> batchSizes;
    std::vector<QueryCopy> queries;
    std::vector<ObjectCopy> objects;
    std::vector<Line2D> lines2D;
    std::vector<Line3D> lines3D;
    // The pointer from the latest VIEWER command, not a copy of what it points to.
    const Viewer* viewer = nullptr;
    void (*onViewer)(FakeCommander&) = nullptr;
    int resultRequests = 0;
    int waitedRequests = 0;
    std::vector<void*> answered;

private:
    void answer(OcclusionQueryResultData& record) {
        const bool wait = record.getWaitForResult();
        waitedRequests += wait ? 1 : 0;
        bool give = false;
        switch (m_policy) {
        case AnswerPolicy::AtOnce:
            give = true;
            break;
        case AnswerPolicy::WhenWaited:
            give = wait;
            break;
        case AnswerPolicy::AfterPolls:
            // A missing entry starts at zero, so with m_polls = 2 the counts 1 and 2 are refused
            // and the third request is answered; with 0 the first one is. The wait flag plays no
            // part.
            give = ++m_pollsOf[record.getQueryObject()] > m_polls;
            break;
        case AnswerPolicy::Never:
            break;
        }
        if (give) {
            // Forgetting the count makes a later query that reuses the same object start polling
            // from zero again. Under the other policies there is no entry and this does nothing.
            m_pollsOf.erase(record.getQueryObject());
            record.setResult(m_answer);
            answered.push_back(record.getQueryObject());
        }
    }

    AnswerPolicy m_policy;
    long long m_answer;
    int m_polls;
    // Requests seen so far for each query object still unanswered, filled only under AfterPolls.
    std::map<void*, int> m_pollsOf;
};

} // namespace KavroTest
