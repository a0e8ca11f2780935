// Occlusion queries of the walk over a hand-built scene, answered by the test host: which
// objects are queried, alone or grouped or re-checked on the budget, what each answer does
// to the history, and what is reported because of it.
#include "kavroRandom.hpp"
#include "kavroTraversalRunner.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// Plane culling and temporal coherence: camera properties 0x3.
constexpr u32 kOcclusion = 0x800 | 0x400;
constexpr u32 kNoWait = 0x10000;
constexpr u32 kNoQueries = 0x200000;

class TraversalQueryTest : public ::testing::Test {
protected:
    TraversalQueryTest() : m_watchdog("a traversal query request", std::chrono::seconds(30)) {
        g_random.seed(11);
        g_budgetCarry = 0.0f;
        m_root = m_scene.addNode(AABB{{-5000, -5000, -5000}, 0, {5000, 5000, 5000}, 0});
    }
    ~TraversalQueryTest() override { g_budgetCarry = 0.0f; }

    // Object i of a row at z = 20, 3 apart: not close to the eye at the origin.
    i32 addRowObject(i32 node = 0) {
        const i32 o = m_scene.addObject({3.0f * f32(m_row++) - 300.0f, 0, 20});
        m_scene.place(o, node);
        return o;
    }
    // The history a request finds: runs and the camera frame of their last update.
    void setHistory(i32 object, u32 hiddenRun, u32 visibleRun, u32 frameBefore = 1) {
        CameraObjectEntry& e = m_scene.entry(object);
        e.state = (e.state & ~0x1FFFu) | hiddenRun | (visibleRun << CameraObjectEntry::kVisibleRunShift);
        e.frame = m_run.m_frame - frameBefore;
    }
    void setCost(i32 object, u32 cost) {
        ObjectRecord& r = m_scene.record(object);
        r.flags = (r.flags & ~kRenderCostMask) | (cost << kRenderCostShift);
    }
    RequestImage request(u32 flags) {
        RequestImage r = m_run.request(flags);
        boxPlanes(r.planes, {-5000, -5000, 1}, {5000, 5000, 5000});
        r.planeMask = r.planeMaskAgain = 0x3F;
        return r;
    }
    // The object nearest to a box centre.
    i32 objectAt(const Vector3& centre) const {
        return i32(std::lround((centre.x + 300.0f) / 3.0f));
    }
    // Answers each box by its object's value in answers (1 when not listed); a query
    // answers the sum of its boxes.
    TraversalRunner::Answer answerBy(const std::map<i32, i32>& answers) {
        return [this, answers](const HostQuery& q) {
            i32 sum = 0;
            for (const QueryBoxCorners& b : q.boxes) {
                const auto it = answers.find(objectAt(b.centre()));
                sum += it == answers.end() ? 1 : it->second;
            }
            return sum;
        };
    }
    std::vector<i32> queriedObjects(const RequestOutput& out) const {
        std::vector<i32> objects;
        for (const HostQuery& q : out.queries)
            for (const QueryBoxCorners& b : q.boxes)
                objects.push_back(objectAt(b.centre()));
        return objects;
    }

    KavroTest::Watchdog m_watchdog;
    TraversalRunner m_run;
    WalkScene& m_scene = m_run.scene;
    i32 m_root = 0;
    i32 m_row = 0;
};

TEST_F(TraversalQueryTest, WhatIsQueriedAndReportedByHistoryAndCost) {
    struct Case {
        const char* name;
        u32 flags;
        u32 cost;
        u32 hiddenRun;
        u32 visibleRun;
        i32 answer;
        u32 queries;
        u32 reported;
        u32 hiddenRunAfter;
        u32 visibleRunAfter;
    };
    const Case cases[] = {
        {"render cost 0 is never queried", kOcclusion, 0, 1, 0, 0, 0, 1, 1, 0},
        {"new object: queried alone, reported at once", kOcclusion, 1, 0, 0, 0, 1, 1, 1, 0},
        {"hidden before, answered 0", kOcclusion, 1, 4, 0, 0, 1, 0, 5, 0},
        {"hidden before, answered 12", kOcclusion, 1, 4, 0, 12, 1, 1, 0, 1},
        {"hidden before, answered 0xFFFFFFFF", kOcclusion, 1, 4, 0, -1, 1, 0, 5, 0},
        {"cost 2 hidden before: alone", kOcclusion, 2, 4, 0, 3, 1, 1, 0, 1},
        {"cost 2 visible before: alone, not budgeted", kOcclusion, 2, 0, 5, 0, 1, 1, 1, 0},
        {"no queries keeps a hidden object hidden", kOcclusion | kNoQueries, 1, 4, 0, 1, 0, 0, 4, 0},
        {"no queries reports the others", kOcclusion | kNoQueries, 1, 0, 5, 1, 0, 1, 0, 5},
        {"without coherence nothing is queried", 0x800, 1, 4, 0, 0, 0, 1, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const i32 o = addRowObject();
        setCost(o, c.cost);
        setHistory(o, c.hiddenRun, c.visibleRun);
        RequestImage r = request(c.flags);
        const RequestOutput out = m_run.run(r, answerBy({{o, c.answer}}));
        EXPECT_EQ(out.queries.size(), c.queries);
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), c.reported);
        EXPECT_EQ(m_scene.entry(o).hiddenRun(), c.hiddenRunAfter);
        EXPECT_EQ(m_scene.entry(o).visibleRun(), c.visibleRunAfter);
        EXPECT_EQ(m_run.m_traversal->outstandingIds(), 0);
        // Out of the next request's way.
        m_scene.entry(o).set(CameraObjectEntry::kHiddenByBitmask, true);
    }
}

TEST_F(TraversalQueryTest, HiddenObjectsShareQueriesOfUpToTenBoxes) {
    std::vector<i32> objects;
    for (i32 i = 0; i < 11; ++i) {
        objects.push_back(addRowObject());
        setHistory(objects.back(), 2, 0);
    }
    RequestImage r = request(kOcclusion);
    const RequestOutput out = m_run.run(r, answerBy({}));
    // The group of ten and the one left: both visible, so each member is asked alone after.
    ASSERT_GE(out.queries.size(), 2u);
    EXPECT_EQ(out.queries[0].vertices, 80u);
    EXPECT_EQ(out.queries[0].triangles, 120u);
    EXPECT_EQ(out.queries[1].vertices, 8u);
    EXPECT_EQ(out.queries[1].triangles, 12u);
    // The group of one counts as a single query: its object is reported on its answer.
    EXPECT_EQ(out.queries.size(), 2u + 10u);
    for (i32 o : objects)
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), 1u);
}

TEST_F(TraversalQueryTest, AGroupAnsweredVisibleIsAskedAgainAlone) {
    std::vector<i32> objects;
    for (i32 i = 0; i < 3; ++i) {
        objects.push_back(addRowObject());
        setHistory(objects.back(), 2, 0);
    }
    const std::map<i32, i32> answers{{objects[0], 5}, {objects[1], 0}, {objects[2], 3}};
    RequestImage r = request(kOcclusion);
    const RequestOutput out = m_run.run(r, answerBy(answers));
    EXPECT_EQ(queriedObjects(out), (std::vector<i32>{objects[0], objects[1], objects[2], objects[0], objects[1],
                                                      objects[2]}));
    EXPECT_EQ(out.reported, (std::vector<uintptr_t>{WalkScene::pointerOf(objects[0]), WalkScene::pointerOf(objects[2])}));
    EXPECT_EQ(m_scene.entry(objects[1]).hiddenRun(), 3u);
    EXPECT_EQ(m_scene.entry(objects[0]).visibleRun(), 1u);

    // A group answered 0: every member's hidden run grows, nothing is reported.
    for (i32 o : objects)
        setHistory(o, 2, 0);
    RequestImage again = request(kOcclusion);
    const RequestOutput hidden = m_run.run(again, answerBy({{objects[0], 0}, {objects[1], 0}, {objects[2], 0}}));
    EXPECT_EQ(hidden.queries.size(), 1u);
    EXPECT_TRUE(hidden.reported.empty());
    for (i32 o : objects)
        EXPECT_EQ(m_scene.entry(o).hiddenRun(), 3u);
}

TEST_F(TraversalQueryTest, WithoutWaitingAVisibleGroupMarksItsMembersForNextTime) {
    std::vector<i32> objects;
    for (i32 i = 0; i < 3; ++i) {
        objects.push_back(addRowObject());
        setHistory(objects.back(), 2, 0);
    }
    RequestImage r = request(kOcclusion | kNoWait);
    m_run.run(r, answerBy({}));
    // Whether the answer came within the request or is carried to the next, the members
    // are marked and are asked alone, reported at once, in the next request.
    RequestImage next = request(kOcclusion | kNoWait);
    const RequestOutput out = m_run.run(next, answerBy({}));
    for (i32 o : objects) {
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), 1u);
    }
    for (const HostQuery& q : out.queries)
        EXPECT_EQ(q.boxes.size(), 1u);
}

TEST_F(TraversalQueryTest, AtTheIdLimitWhatWouldBeQueriedIsReportedInstead) {
    // Three objects hidden before, answered 0: the first queried alone, the others grouped.
    // Each is queried (and stays unreported) only while an id is left for it: the first
    // query alone takes the last one at 9989.
    struct Case {
        i32 outstanding;
        bool queried[3];
    };
    const Case cases[] = {
        {0, {true, true, true}},
        {9989, {true, false, false}},
        {9990, {false, false, false}},
        {9995, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outstanding);
        std::vector<i32> objects;
        std::map<i32, i32> hidden;
        for (i32 i = 0; i < 3; ++i) {
            objects.push_back(addRowObject());
            setHistory(objects.back(), 2, 0);
            setCost(objects.back(), i == 0 ? 2 : 1);
            hidden[objects.back()] = 0;
        }
        // Only a walk that does not wait for its answers goes on at the limit.
        m_run.m_traversal->presetOutstandingIds(c.outstanding);
        RequestImage r = request(kOcclusion | kNoWait);
        const RequestOutput out = m_run.run(r, answerBy(hidden));
        const std::vector<i32> queried = queriedObjects(out);
        for (size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "object " << i);
            EXPECT_EQ(std::count(queried.begin(), queried.end(), objects[i]), c.queried[i] ? 1 : 0);
            EXPECT_EQ(out.timesReported(WalkScene::pointerOf(objects[i])), c.queried[i] ? 0u : 1u);
            m_scene.entry(objects[i]).set(CameraObjectEntry::kHiddenByBitmask, true);
        }
    }
}

TEST_F(TraversalQueryTest, AnswersCarriedIntoTheNextRequestOnlyUpdateTheHistory) {
    // Hidden before and each queried alone; the host answers a request's queries only when
    // the next request starts: the even objects visible, the odd hidden.
    std::vector<i32> objects;
    std::map<i32, i32> evenVisible;
    for (i32 i = 0; i < 10; ++i) {
        objects.push_back(addRowObject());
        setCost(objects.back(), 2);
        setHistory(objects.back(), 2, 0);
        evenVisible[objects.back()] = i % 2 ? 0 : 4;
    }
    const auto objectQueries = [&](const RequestOutput& out) {
        u32 n = 0;
        for (i32 o : queriedObjects(out))
            n += std::count(objects.begin(), objects.end(), o) ? 1 : 0;
        return n;
    };
    m_run.holdAnswers = true;
    const u32 first = m_run.m_frame;
    RequestImage r1 = request(kOcclusion | kNoWait);
    const RequestOutput out1 = m_run.run(r1, answerBy(evenVisible));
    EXPECT_EQ(objectQueries(out1), 10u);
    EXPECT_TRUE(out1.reported.empty());

    // The next request reads them first, stamped with the frame before its own, and reports
    // nothing on them; its walk then reports the objects now visible before, once.
    RequestImage r2 = request(kOcclusion | kNoWait);
    const RequestOutput out2 = m_run.run(r2, answerBy(evenVisible));
    EXPECT_EQ(objectQueries(out2), 10u);
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "object " << objects[i]);
        const bool visible = i % 2 == 0;
        const CameraObjectEntry& e = m_scene.entry(objects[i]);
        EXPECT_EQ(e.hiddenRun(), visible ? 0u : 3u);
        EXPECT_EQ(e.visibleRun(), visible ? 1u : 0u);
        EXPECT_EQ(e.frame, first) << "carried answers are of the frame before";
        EXPECT_EQ(e.pendingFrame, first + 1);
        EXPECT_EQ(e.has(CameraObjectEntry::kReportedVisible), visible);
        EXPECT_FALSE(e.has(CameraObjectEntry::kGroupVisible));
        EXPECT_EQ(out2.timesReported(WalkScene::pointerOf(objects[i])), visible ? 1u : 0u);
    }

    // Answered within the request again, every object answered visible is reported, once.
    m_run.holdAnswers = false;
    RequestImage r3 = request(kOcclusion);
    const RequestOutput out3 = m_run.run(r3, answerBy({}));
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(out3.timesReported(WalkScene::pointerOf(objects[i])), 1u) << "object " << objects[i];
        EXPECT_EQ(m_scene.entry(objects[i]).frame, first + 2);
    }
    EXPECT_EQ(m_run.m_traversal->outstandingIds(), 0);
}

TEST_F(TraversalQueryTest, SeventeenSingleQueriesAreAnnouncedAsSixteenAndOne) {
    for (i32 i = 0; i < 17; ++i) {
        const i32 o = addRowObject();
        setCost(o, 2);
        setHistory(o, 2, 0);
    }
    RequestImage r = request(kOcclusion);
    const RequestOutput out = m_run.run(r, answerBy({}));
    EXPECT_EQ(out.queryHeaderCounts, (std::vector<u32>{16, 1}));
    EXPECT_EQ(out.reported.size(), 17u);
}

TEST_F(TraversalQueryTest, QueriesBeyondTheVertexBudgetAreAnnouncedBeforeTheirVerticesOverfillTheStream) {
    // The vertex stream holds the budget's 102,400 bytes and the host reads vertices only for
    // announced queries: a walk that wrote more unannounced would wait for the host forever.
    struct Case {
        const char* name;
        u32 cost;
        i32 objects;
        u32 queries;
    };
    // 1,100 boxes alone (105,600 bytes, and more than 1,000 queued records); 1,500 in
    // groups of ten (144,000 bytes), each group answered visible and its members asked alone.
    const Case cases[] = {{"alone", 2, 1100, 1100}, {"grouped", 1, 1500, 150 + 1500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the same row as the case before, whose objects are hidden by now.
        m_row = 0;
        std::vector<i32> objects;
        for (i32 i = 0; i < c.objects; ++i) {
            objects.push_back(addRowObject());
            setCost(objects.back(), c.cost);
            setHistory(objects.back(), 2, 0);
        }
        RequestImage r = request(kOcclusion);
        const RequestOutput out = m_run.run(r, answerBy({}));
        EXPECT_EQ(out.queries.size(), c.queries);
        for (u32 n : out.queryHeaderCounts)
            EXPECT_LE(n, 16u);
        for (i32 o : objects) {
            EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), 1u) << "object " << o;
            m_scene.entry(o).set(CameraObjectEntry::kHiddenByBitmask, true);
        }
    }
}

TEST_F(TraversalQueryTest, ANodeHiddenBeforeIsEnteredOnlyWhenItsQuerySaysVisible) {
    const auto [lower, upper] = m_scene.split(m_root, 2, 10.0f);
    (void)lower;
    const auto [inner, leaf] = m_scene.split(upper, 0, 0.0f);
    const i32 a = addRowObject(leaf);
    const i32 b = m_scene.addObject({-100, 0, 20});
    m_scene.place(b, inner);
    struct Case {
        const char* name;
        i32 answer;
        bool entered;
    };
    for (const Case& c : {Case{"answered 1", 1, true}, Case{"answered 0", 0, false}}) {
        SCOPED_TRACE(c.name);
        for (i32 node : {upper}) {
            CameraNodeEntry& e = m_scene.nodeEntry(node);
            e.runs = 3;
            e.setFrame(m_run.m_frame - 1);
        }
        RequestImage r = request(kOcclusion);
        // The node's box is far wider than any object's: it is told apart by its size.
        const RequestOutput out = m_run.run(r, [&](const HostQuery& q) {
            const QueryBoxCorners& box = q.boxes[0];
            const bool node = std::fabs(box.corner[0].x - box.corner[7].x) > 100.0f;
            return node ? c.answer : 1;
        });
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(a)), c.entered ? 1u : 0u);
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(b)), c.entered ? 1u : 0u);
        EXPECT_EQ(m_scene.nodeEntry(upper).hiddenRun(), c.entered ? 0u : 4u);
    }
}

TEST_F(TraversalQueryTest, TheBudgetReChecksTheOldestVisibleObjects) {
    std::vector<i32> objects;
    for (i32 i = 0; i < 600; ++i) {
        objects.push_back(addRowObject());
        // Object i was last updated i + 1 frames ago.
        setHistory(objects.back(), 0, 3, u32(i) + 1);
    }
    RequestImage r = request(kOcclusion);
    const RequestOutput out = m_run.run(r, answerBy({}));
    EXPECT_EQ(out.reported.size(), 600u);
    std::vector<i32> queried = queriedObjects(out);
    std::sort(queried.begin(), queried.end());
    std::vector<i32> oldest(objects.end() - 31, objects.end());
    EXPECT_EQ(queried, oldest);
    EXPECT_FLOAT_EQ(m_run.m_traversal->budgetRatio(), 600.0f / 31.0f);
    EXPECT_EQ(g_budgetCarry, 0.0f);

    // Re-checks answered 0 carry their ratio each into the next request's budget.
    for (i32 i = 0; i < 600; ++i)
        setHistory(objects[size_t(i)], 0, 3, u32(i) + 1);
    std::map<i32, i32> hidden;
    for (i32 o : objects)
        hidden[o] = 0;
    RequestImage again = request(kOcclusion);
    m_run.run(again, answerBy(hidden));
    EXPECT_NEAR(g_budgetCarry, 600.0f, 0.01f);
}

TEST_F(TraversalQueryTest, EmptyRequestsCarryTheUnusedBudget) {
    for (f32 expected : {1.0f, 2.0f, 3.0f}) {
        RequestImage r = request(kOcclusion);
        m_run.run(r);
        EXPECT_EQ(g_budgetCarry, expected);
    }
    // Never beyond the query budget.
    g_budgetCarry = 1e30f;
    RequestImage r = request(kOcclusion);
    r.budget = 7;
    m_run.run(r);
    EXPECT_EQ(g_budgetCarry, 7.0f);
}

TEST_F(TraversalQueryTest, WithoutDeferringEveryObjectIsQueriedAloneAndReportedAtOnce) {
    std::vector<i32> objects;
    for (i32 i = 0; i < 11; ++i) {
        objects.push_back(addRowObject());
        // Hidden and visible before, in turn: neither is grouped nor budgeted.
        if (i % 2)
            setHistory(objects.back(), 0, 4);
        else
            setHistory(objects.back(), 2, 0);
    }
    std::map<i32, i32> hidden;
    for (i32 o : objects)
        hidden[o] = 0;
    RequestImage r = request(kOcclusion | 0x80000);
    const RequestOutput out = m_run.run(r, answerBy(hidden));
    EXPECT_EQ(out.queries.size(), 11u);
    for (const HostQuery& q : out.queries)
        EXPECT_EQ(q.boxes.size(), 1u);
    EXPECT_EQ(out.reported.size(), 11u);
}

TEST_F(TraversalQueryTest, SidewaysMotionMakesANearbyObjectCloseToTheEye) {
    const i32 o = m_scene.addObject({0, 0, 3});
    m_scene.place(o, m_root);
    struct Case {
        const char* name;
        Vector3 motion;
        u32 queries;
    };
    // Conservative (camera property 0x80, which brings 0x4): the box, grown by twice the
    // sideways motion on each axis, holds the eye.
    for (const Case& c : {Case{"still", {0, 0, 0}, 1}, Case{"moving sideways by 2", {2, 0, 0}, 0}}) {
        SCOPED_TRACE(c.name);
        RequestImage r = m_run.request(0x800 | 0x400 | 0x10000 | 0x400000);
        // No near plane here, so only the eye test decides.
        boxPlanes(r.planes, {-5000, -5000, -5000}, {5000, 5000, 5000});
        r.planeMask = r.planeMaskAgain = 0x3F;
        r.viewer.motion = c.motion;
        const RequestOutput out = m_run.run(r);
        EXPECT_EQ(out.queries.size(), c.queries);
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), 1u);
    }
}

TEST_F(TraversalQueryTest, QueryBoxesAreDrawnWhenAsked) {
    const i32 o = addRowObject();
    RequestImage r = request(kOcclusion);
    r.libraryFlags = 0x10;
    const RequestOutput out = m_run.run(r);
    ASSERT_EQ(out.queries.size(), 1u);
    EXPECT_EQ(out.lines3D, 12u);
    for (const DecodedCommand& c : out.commands) {
        if (c.type == 9) {
            EXPECT_EQ(c.payload[0], 0x10u);
        }
    }
    EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), 1u);
}

} // namespace
