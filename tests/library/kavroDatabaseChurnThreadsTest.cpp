// The churn of scene changes through the real API worker: two cameras in two cells whose
// request counters differ hand out requests with Camera::resolveVisibility, and the
// worker updates each camera's cell's database on its own thread between the host's
// changes; after each request the host checks both databases while the worker waits.
#include "kavroDatabaseChurnScene.hpp"

#include <chrono>
#include <thread>

using namespace KavroTest;

TEST(DatabaseChurnThreads, RequestsOfTwoCamerasThroughTheWorker) {
    InterfaceChurn churn(77);
    QZ::Camera* cameras[kChurnCells];
    for (i32 c = 0; c < kChurnCells; ++c) {
        cameras[c] = QZ::Camera::create();
        cameras[c]->setCell(churn.cell(c));
    }
    // The second camera's counter runs well ahead of the first one's.
    for (i32 r = 0; r < 300; ++r) {
        cameras[1]->resolveVisibility();
        cameras[1]->processVisibility(nullptr);
    }
    finishAPICommands();

    auto request = [&](i32 c) {
        cameras[c]->resolveVisibility();
        cameras[c]->processVisibility(nullptr);
        finishAPICommands();
        churn.check(c);
    };
    for (i32 i = 0; i < 400; ++i)
        churn.step();
    for (i32 op = 0; op < 20000; ++op) {
        churn.step();
        if (op % 40 == 39) {
            request(i32(churn.below(kChurnCells)));
            if (testing::Test::HasFatalFailure())
                break;
        }
    }
    // The worker organised both cells.
    EXPECT_GT(Database::getLiveNodeCount(), 10 * kChurnCells);
    // The worker's clock is the real one: a second after the last change the bounds are
    // exact, and the databases then settle.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (churn.unsettled() && std::chrono::steady_clock::now() < deadline && !testing::Test::HasFatalFailure()) {
        for (i32 c = 0; c < kChurnCells; ++c)
            request(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(churn.unsettled());
    for (QZ::Camera* camera : cameras)
        camera->release();
    churn.releaseAll();
    EXPECT_EQ(Database::getLiveInstanceCount(), 0);
    EXPECT_EQ(g_instancePool.head(), nullptr);
}
