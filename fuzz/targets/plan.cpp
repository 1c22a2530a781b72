// The download plan typed by the user: the editor's validator and the scheduler's parser.
// Promises: no exception; a plan the editor's validator lets through is one the scheduler
// parses (the scheduler may take more, such as a step beyond the field's range); the next
// firing time lies after the time asked and matches the plan; a parsed plan's text parses to
// the same plan.
// Fuzzed with coverage: src/comm/CronPlan.cpp src/comm/PlanEditing.cpp
#include "FuzzCheck.h"
#include "comm/CronPlan.h"
#include "comm/PlanEditing.h"
#include <tuple>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    const int invalidAt = ValidatePlanText(text);
    FUZZ_CHECK(invalidAt >= 0 && invalidAt <= text.size() + 1);
    const std::optional<TCronPlan> plan = TCronPlan::Parse(text);
    FUZZ_CHECK(invalidAt != 0 || plan.has_value());

    const QString filtered = FilterPlanChars(text);
    for (const QChar c : filtered)
        FUZZ_CHECK(IsPlanChar(c));
    FUZZ_CHECK(FilterPlanChars(filtered) == filtered);
    if (!plan)
        return 0;
    FUZZ_CHECK(filtered == text);
    FUZZ_CHECK(plan->Text() == text);

    // From a few moments, among them ones the calendar makes awkward.
    const TCronPlan::TStamp starts[] = {
        {2024, 2, 28, 23, 59, 59}, {2023, 12, 31, 23, 59, 59}, {0, 1, 1, 0, 0, 0}, {2999, 12, 31, 23, 59, 58}};
    for (const TCronPlan::TStamp& from : starts) {
        TCronPlan::TStamp next;
        if (!plan->NextAfter(from, next))
            continue;
        FUZZ_CHECK(plan->Matches(next));
        const auto key = [](const TCronPlan::TStamp& s) {
            return std::make_tuple(s.year, s.month, s.day, s.hour, s.minute, s.second);
        };
        FUZZ_CHECK(key(next) > key(from));
        FUZZ_CHECK(next.year <= TCronPlan::MaxYear && next.month >= 1 && next.month <= 12 && next.day >= 1 &&
                   next.day <= TCronPlan::DaysInMonth(next.year, next.month) && next.hour < 24 &&
                   next.minute < 60 && next.second < 60);
    }
    const std::optional<TCronPlan> reparsed = TCronPlan::Parse(plan->Text());
    FUZZ_CHECK(reparsed.has_value());
    for (const TCronPlan::TStamp& from : starts) {
        TCronPlan::TStamp a, b;
        const bool fa = plan->NextAfter(from, a), fb = reparsed->NextAfter(from, b);
        FUZZ_CHECK(fa == fb && (!fa || a == b));
    }
    TDateTime when = 0;
    QString whenText;
    NextPlanTimeText(text, 45000.5, when, whenText);
    return 0;
}
