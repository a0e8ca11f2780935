// The hand-off of every request between the thread that updates the databases and a
// reader that walks them through page-table copies while the updater waits, with a third
// thread reading the live node and instance statistics at any time.
#include "kavroDatabaseChurn.hpp"

#include "kavroStatistics.hpp"
#include "kavroSystem.hpp"

#include <atomic>
#include <cmath>
#include <thread>

using namespace KavroTest;

TEST(DatabaseThreads, ReaderWalksEachRequestWhileTheUpdaterWaits) {
    constexpr i32 kRequests = 120;
    DatabaseScene scene;
    scene.addCell();
    scene.addCell();
    Churn churn(scene, 31);
    for (i32 i = 0; i < 800; ++i)
        churn.add(i32(i % 2));

    System::Semaphore handedOut = System::createSemaphore();
    System::Semaphore done = System::createSemaphore();
    std::atomic<i32> cell{0};
    std::atomic<bool> finished{false};

    // The traversal's side: one request at a time, read only through the descriptors.
    std::thread reader([&] {
        System::attachSemaphore(handedOut);
        System::attachSemaphore(done);
        Random boxes;
        boxes.seed(5);
        for (i32 r = 0; r < kRequests; ++r) {
            System::waitSemaphore(handedOut);
            {
                const DatabaseWalker walker;
                for (i32 q = 0; q < 10; ++q)
                    expectNoFalseNegatives(scene, walker, cell.load(), randomQueryBox(boxes, q));
            }
            System::releaseSemaphore(done);
        }
    });
    // While the scene lives each cell has at least its root and its unbounded node, and
    // every value read is a whole count.
    std::thread statistics([&] {
        do {
            const f32 nodes = readStatistic(QZ::LibraryDefs::STAT_LIVENODES);
            const f32 instances = readStatistic(QZ::LibraryDefs::STAT_LIVEINSTANCES);
            EXPECT_GE(nodes, 4.0f);
            EXPECT_GE(instances, 0.0f);
            EXPECT_EQ(nodes, std::floor(nodes));
            EXPECT_EQ(instances, std::floor(instances));
        } while (!finished.load());
    });

    // The worker's side: change, update, hand out, wait for the end of the walk.
    System::attachSemaphore(handedOut);
    System::attachSemaphore(done);
    for (i32 r = 0; r < kRequests; ++r) {
        for (i32 k = 0; k < 60; ++k)
            churn.step(2);
        cell.store(r % 2);
        scene.request(r % 2);
        System::releaseSemaphore(handedOut);
        System::waitSemaphore(done);
    }
    reader.join();
    finished.store(true);
    statistics.join();
    System::closeSemaphore(handedOut);
    System::closeSemaphore(done);
}
