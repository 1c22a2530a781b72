/*
 * Checks day numbers counted from 1899-12-30 and their split back into calendar and clock fields,
 * including a trip through QDateTime.
 */
#include "core/DateTimeU.h"
#include <gtest/gtest.h>

TEST(DateTime, DayNumbersMatchTheEpochAndRoundTrip)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2);
    const TDateTime t = EncodeDateTime(2012, 5, 17, 10, 20, 30, 40);
    EXPECT_DOUBLE_EQ(Int(t), 41046);
    const TDateTimeParts p = DecodeDateTime(t);
    EXPECT_EQ(p.year, 2012);
    EXPECT_EQ(p.month, 5);
    EXPECT_EQ(p.day, 17);
    EXPECT_EQ(p.hour, 10);
    EXPECT_EQ(p.minute, 20);
    EXPECT_EQ(p.second, 30);
    EXPECT_EQ(p.msec, 40);
    EXPECT_DOUBLE_EQ(FromQDateTime(ToQDateTime(t)), t);
}

TEST(DateTime, MillisecondsThatRoundToMidnightCarryIntoTheNextDay)
{
    // The fraction lies 8.64 microseconds before midnight, so rounding to milliseconds reaches
    // midnight and the day moves on to the leap day.
    const TDateTimeParts p = DecodeDateTime(EncodeDate(2020, 2, 28) + 0.9999999999);
    EXPECT_EQ(p.day, 29);
    EXPECT_EQ(p.hour, 0);
}
