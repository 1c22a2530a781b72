// The ring buffer of current readings: the rules of Add, Reset, ResetMinMax, Average and
// the iteration, as a table of reading sequences.
#include "comm/BuffersU.h"
#include "comm/CurrMeasuresU.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Values compare equal when both are NaN.
::testing::AssertionResult Same(double expected, double actual)
{
    // NaN is unequal even to itself, so it needs a test of its own; equal infinities pass the ==.
    if ((std::isnan(expected) && std::isnan(actual)) || expected == actual)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

// The iteration position is kept in the buffer itself, so this moves it and leaves it at the end.
std::vector<double> Stored(TMeasCircularBuffer& b)
{
    std::vector<double> out;
    for (b.First(); !b.AtEnd(); b.Next())
        out.push_back(b.Current().Value);
    return out;
}

// Reading i is taken at time 1 + i (days), so times tell readings apart.
void AddAll(TMeasCircularBuffer& b, const std::vector<double>& values)
{
    // Count stops at 1000 once the ring is full, and from there only the 0.001 * v term moves the
    // time: value 1500 in a full ring gets 1 + 1000 + 1.5 = 1002.5.
    for (double v : values)
        b.Add(v, 1.0 + static_cast<double>(b.Count()) + 0.001 * v);
}

// Both ends are included, so Range(0, 1000) has 1001 values, one more than the ring holds.
std::vector<double> Range(int from, int to)
{
    std::vector<double> v;
    for (int i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

// One row of the table: act is applied to a fresh buffer, the rest is what must be seen
// afterwards. count is the number of stored readings, while last may be a reading that was not
// stored.
struct TBufferCase {
    const char* name;
    std::function<void(TMeasCircularBuffer&)> act;
    int count;
    double last, min, max, average;
    double firstStored, lastStored;  // NaN pair with count 0: nothing to iterate
};

TEST(MeasCircularBuffer, RulesOfAddResetAndAverage)
{
    // Unset Min is -Inf and unset Max is Inf, so the first reading has to replace them outright; a
    // plain comparison would not do so. Averages come from the readings still held: after 0 to
    // 1000 these are 1 to 1000, (1 + 1000) / 2 = 500.5, and after 1 to 2500 they are 1501 to 2500,
    // giving 2000.5.
    const TBufferCase cases[] = {
        {"fresh: nothing stored, Min and Max unset, the average is Last", [](TMeasCircularBuffer&) {}, 0, NaN, -Inf, Inf,
         NaN, NaN, NaN},
        {"one reading sets Min, Max and the average", [](TMeasCircularBuffer& b) { AddAll(b, {5}); }, 1, 5, 5, 5, 5, 5, 5},
        {"a NaN reading only becomes Last", [](TMeasCircularBuffer& b) { AddAll(b, {1, 3, NaN}); }, 2, NaN, 1, 3, 2, 1, 3},
        {"negative values: the first reading replaces the unset Min and Max",
         [](TMeasCircularBuffer& b) { AddAll(b, {-7, -2, -9}); }, 3, -9, -9, -2, -6, -7, -9},
        {"1001 readings: the oldest is dropped, the average covers the newest 1000, Min keeps the dropped one",
         [](TMeasCircularBuffer& b) { AddAll(b, Range(0, 1000)); }, 1000, 1000, 0, 1000, 500.5, 1, 1000},
        {"2500 readings wrap the ring more than twice",
         [](TMeasCircularBuffer& b) { AddAll(b, Range(1, 2500)); }, 1000, 2500, 1, 2500, 2000.5, 1501, 2500},
        {"Reset Min/Max starts Min and Max again from Last",
         [](TMeasCircularBuffer& b) {
             AddAll(b, Range(0, 1000));
             // Only Min and Max move to the last reading, 1000; the ring and its average stay.
             b.ResetMinMax();
         },
         1000, 1000, 1000, 1000, 500.5, 1, 1000},
        {"Reset Min/Max after a NaN: the next reading takes both",
         [](TMeasCircularBuffer& b) {
             AddAll(b, {4, 8, NaN});
             // Last is NaN here, so there is no value to start from. The 6 then becomes both Min
             // and Max although 4 and 8 are still stored, and the average is (4 + 8 + 6) / 3 = 6.
             b.ResetMinMax();
             b.Add(6, 9);
         },
         3, 6, 6, 6, 6, 4, 6},
        {"Reset buffer keeps only the last reading",
         [](TMeasCircularBuffer& b) {
             AddAll(b, {2, 4, 6});
             b.Reset();
         },
         1, 6, 6, 6, 6, 6, 6},
        {"Reset buffer after a NaN keeps the NaN: the average is NaN",
         [](TMeasCircularBuffer& b) {
             AddAll(b, {2, NaN});
             // The 2 was the only stored reading; Reset replaces it by the NaN, which Add alone
             // would not store.
             b.Reset();
         },
         1, NaN, NaN, NaN, NaN, NaN, NaN},
        {"after Reset buffer the ring fills again from its start",
         [](TMeasCircularBuffer& b) {
             AddAll(b, Range(1, 1200));
             // The ring has wrapped by now. Reset leaves 1200 as its only reading, and the next
             // two follow it: (1200 + 10 + 20) / 3 = 410.
             b.Reset();
             b.Add(10, 2000);
             b.Add(20, 2001);
         },
         3, 20, 10, 1200, 410, 1200, 20},
        {"Reset buffer of an empty ring does nothing",
         [](TMeasCircularBuffer& b) {
             b.Add(NaN, 3);
             // Unlike after {2, NaN}, nothing is stored here, so Reset must not put the NaN in.
             b.Reset();
         },
         0, NaN, -Inf, Inf, NaN, NaN, NaN},
        {"an infinite value is stored; Min and Max treat an infinite one as unset",
         [](TMeasCircularBuffer& b) { AddAll(b, {Inf, 5}); }, 2, 5, 5, 5, Inf, Inf, 5},
    };
    for (const TBufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMeasCircularBuffer b;
        c.act(b);
        EXPECT_EQ(b.Count(), c.count);
        EXPECT_TRUE(Same(c.last, b.Last().Value));
        EXPECT_TRUE(Same(c.min, b.Min().Value));
        EXPECT_TRUE(Same(c.max, b.Max().Value));
        EXPECT_TRUE(Same(c.average, b.Average()));
        const std::vector<double> stored = Stored(b);
        ASSERT_EQ(static_cast<int>(stored.size()), c.count);
        if (c.count > 0) {
            EXPECT_TRUE(Same(c.firstStored, stored.front()));
            EXPECT_TRUE(Same(c.lastStored, stored.back()));
        }
    }
}

TEST(MeasCircularBuffer, MinAndMaxCarryTheTimesOfTheirReadings)
{
    TMeasCircularBuffer b;
    EXPECT_EQ(b.Last().Time, 0.0);
    b.Add(3, 100.25);
    b.Add(1, 100.5);
    b.Add(9, 100.75);
    b.Add(NaN, 101.0);
    EXPECT_EQ(b.Min().Time, 100.5);
    EXPECT_EQ(b.Max().Time, 100.75);
    EXPECT_EQ(b.Last().Time, 101.0);  // also for a reading that was not stored
    // The unstored NaN reading of 101.0 becomes the only one, so Min and Max take its time.
    b.Reset();
    EXPECT_EQ(b.Min().Time, 101.0);
    EXPECT_EQ(b.Max().Time, 101.0);
}

TEST(MeasCircularBuffer, IterationRunsInTimeOrderAcrossTheWrap)
{
    TMeasCircularBuffer b;
    // 1337 readings in 1000 places drop 1 to 337, so the oldest left is 338.
    AddAll(b, Range(1, 1337));
    const std::vector<double> stored = Stored(b);
    ASSERT_EQ(stored.size(), 1000u);
    for (size_t i = 0; i < stored.size(); ++i)
        ASSERT_EQ(stored[i], 338.0 + static_cast<double>(i)) << "at " << i;
    // A second pass gives the same, and an exhausted iteration stays at its end.
    EXPECT_EQ(Stored(b), stored);
    b.Next();
    EXPECT_TRUE(b.AtEnd());
}

// A polled device keeps the rings of its 90 channels in one block: each channel's ring is its
// own, full rings of neighbours included, and every ring starts zero-filled and empty.
TEST(MeasCircularBuffer, ADevicesChannelsKeepTheirOwnRingsInOneBlock)
{
    TCurrMeasDevice d;
    const int last = TCurrMeasDevice::MaxChannels - 1;
    // i runs from 0 to 1004, so the full rings keep 5 to 1004, whose average is 504.5. Channel 2
    // stores just the odd turns, 502 of them, as NaN is not stored.
    for (int i = 0; i < TMeasCircularBuffer::Capacity + 5; ++i) {
        d.Channel(0)->AddReading(i, 45000 + i);
        d.Channel(last)->AddReading(-i, 45000 + i);
        d.Channel(2)->AddReading(i % 2 ? 7 : NaN, 45000 + i);
    }
    for (int c = 0; c < TCurrMeasDevice::MaxChannels; ++c) {
        SCOPED_TRACE(c);
        const TCurrMeasChannelView v = d.Channel(c)->View();
        const std::vector<TMeasurements> r = d.Channel(c)->Readings();
        if (c == 0 || c == last) {
            const double sign = c == 0 ? 1 : -1;
            ASSERT_EQ(v.Count, TMeasCircularBuffer::Capacity);
            EXPECT_EQ(r.front().Value, sign * 5);
            EXPECT_EQ(r.back().Value, sign * 1004);
            EXPECT_DOUBLE_EQ(v.Average, sign * 504.5);
        } else if (c == 2) {
            EXPECT_EQ(v.Count, 502);
            EXPECT_EQ(v.Average, 7);
        } else {
            // Channels that got no reading must stay empty even beside full ones, with NaN for
            // both Last and the average.
            EXPECT_EQ(v.Count, 0);
            EXPECT_TRUE(r.empty());
            EXPECT_TRUE(std::isnan(v.Last.Value));
            EXPECT_TRUE(std::isnan(v.Average));
        }
    }
    d.Channel(1)->AddReading(3, 46000);
    EXPECT_EQ(d.Channel(1)->View().Count, 1);
    EXPECT_EQ(d.Channel(1)->Readings().front().Value, 3);
    EXPECT_EQ(d.Channel(0)->Readings().back().Value, 1004) << "the neighbour below is untouched";
}

}  // namespace
