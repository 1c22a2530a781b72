/*
 * Runs the plan commands of the command line tool and checks what a calling script relies on: exit
 * code, standard output and error output. RunCorvanectl takes the arguments and returns all three
 * in a TCtlRun. The check command judges a plan text, and the next command lists coming firing
 * times.
 */
#include "fixtures/CtlRun.h"
#include <gtest/gtest.h>

namespace {

TEST(PlanCli, CheckPrintsValidOrThePosition)
{
    TCtlRun r = RunCorvanectl({QStringLiteral("plan"), QStringLiteral("check"), QStringLiteral("0 0 12 * * 5 *")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("valid\n"));
    // The 4 of 24 is the sixth character, counted from 1, and it makes the hour too large. The
    // position goes to standard output although the exit code is 1.
    r = RunCorvanectl({QStringLiteral("plan"), QStringLiteral("check"), QStringLiteral("0 0 24 * * * *")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, QStringLiteral("6\n"));
}

TEST(PlanCli, NextPrintsOneTimeALine)
{
    // The start lies after 29 February 2096 and 2100 has no such day, so the first of the three
    // times is in 2104.
    TCtlRun r = RunCorvanectl({QStringLiteral("plan"), QStringLiteral("next"), QStringLiteral("0 0 0 29 2 * *"),
                         QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--from"),
                         QStringLiteral("2096-12-16 08:54:31")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2104-02-29 00:00:00\n2108-02-29 00:00:00\n2112-02-29 00:00:00\n"));

    // a plan with a last firing prints what there is
    r = RunCorvanectl({QStringLiteral("plan"), QStringLiteral("next"), QStringLiteral("0 0 12 1 1 * 2030-2031"),
                    QStringLiteral("--from"), QStringLiteral("2026-12-16 08:54:31"), QStringLiteral("--count"),
                    QStringLiteral("5")});
    // Five times were asked for and two exist. A short list still counts as success; having no
    // time at all is a failure, as the first case below shows.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("2030-01-01 12:00:00\n2031-01-01 12:00:00\n"));

    const QStringList failing[] = {
        {QStringLiteral("plan"), QStringLiteral("next"), QStringLiteral("0 0 0 30 2 * *")},  // never fires
        {QStringLiteral("plan"), QStringLiteral("next"), QStringLiteral("0 0 24 * * * *")},  // invalid
        {QStringLiteral("plan"), QStringLiteral("next"), QStringLiteral("* * * * * * *"), QStringLiteral("--from"),
         QStringLiteral("16.12.2026")},
        {QStringLiteral("plan"), QStringLiteral("next"), QStringLiteral("* * * * * * *"), QStringLiteral("--count"),
         QStringLiteral("0")},
        {QStringLiteral("plan"), QStringLiteral("nonsense")},
    };
    // A failing call must leave standard output empty and explain itself on the error output, so
    // that a caller reading the times cannot mistake a message for one.
    for (const QStringList& args : failing) {
        r = RunCorvanectl(args);
        EXPECT_NE(r.code, 0) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}

}  // namespace
