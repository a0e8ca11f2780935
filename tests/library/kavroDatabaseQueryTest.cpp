// No false negatives: a reader that sees only the node records and the root's box finds
// every object that overlaps a box, after random moves, inserts and removals and with
// parts of the hierarchy left dirty by the budget.
#include "kavroDatabaseChurn.hpp"

using namespace KavroTest;

TEST(DatabaseQuery, ReaderOfTheRecordsFindsEveryOverlappingObject) {
    DatabaseScene scene;
    scene.addCell();
    scene.addCell();
    Churn churn(scene, 12345);
    for (i32 i = 0; i < 1500; ++i)
        churn.add(i32(i % 2));
    for (i32 r = 0; r < 40; ++r) {
        scene.request(0);
        scene.request(1);
    }

    // Rounds of every kind of change, with one or two requests per cell: the later budgets
    // leave much of it unprocessed.
    Random boxes;
    boxes.seed(777);
    for (i32 round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        for (i32 k = 0; k < 300; ++k)
            churn.step(2);
        for (i32 r = 0; r <= round % 2; ++r) {
            scene.request(0);
            scene.request(1);
        }
        const DatabaseWalker walker;
        for (i32 q = 0; q < 50; ++q) {
            expectNoFalseNegatives(scene, walker, q % 2, randomQueryBox(boxes, q));
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}
