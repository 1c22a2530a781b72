// Calls handed from workers to the main thread: where they run, that each worker waits for
// its own, and that what the call wrote is the worker's to read afterwards (plain data, no
// atomics: under the thread checker this is the hand-over it must see).
#include "core/MainThreadCall.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

TEST(MainThreadCall, WorkersCallsRunOnTheMainThreadOneAtATimeAndEachWorkerSeesItsResult)
{
    constexpr int Workers = 4, CallsEach = 25;
    const QThread* mainThread = QCoreApplication::instance()->thread();
    int running = 0, mostAtOnce = 0, offMain = 0;  // main thread only
    std::vector<std::vector<int>> results(Workers);
    std::vector<int> wrongAfterReturn(Workers, 0);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < Workers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < CallsEach; ++i) {
                int answer = -1;
                CallOnMainThread([&] {
                    offMain += QThread::currentThread() != mainThread;
                    mostAtOnce = std::max(mostAtOnce, ++running);
                    answer = w * 1000 + i;
                    results[static_cast<size_t>(w)].push_back(answer);
                    --running;
                });
                wrongAfterReturn[static_cast<size_t>(w)] += answer != w * 1000 + i;
            }
            ++finished;
        });
    }
    while (finished.load() < Workers)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(offMain, 0);
    EXPECT_EQ(mostAtOnce, 1);
    for (int w = 0; w < Workers; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(wrongAfterReturn[static_cast<size_t>(w)], 0);
        ASSERT_EQ(results[static_cast<size_t>(w)].size(), size_t(CallsEach));
        for (int i = 0; i < CallsEach; ++i)
            EXPECT_EQ(results[static_cast<size_t>(w)][static_cast<size_t>(i)], w * 1000 + i);
    }
}

TEST(MainThreadCall, OnTheMainThreadTheCallRunsAtOnce)
{
    bool ran = false;
    CallOnMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
}
