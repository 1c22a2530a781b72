// The current readings answer, as the poll threads read it.
// Promises: no exception; normalising is idempotent; at most maxChannels values, and a
// smaller limit gives a prefix of the same values; the limits change only the values.
// Fuzzed with coverage: src/comm/CurrentRequests.cpp
#include "FuzzCheck.h"
#include "comm/CurrentRequests.h"
#include <cmath>
#include <cstring>

namespace {

bool SameValue(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = NormalizeDeviceText(FuzzBytes(data, size));
    FUZZ_CHECK(NormalizeDeviceText(text.toUtf8()) == text);

    const auto limits = [](int channel) { return TChannelLimits{-1.0 - channel, 100.0 + channel}; };
    const TReadingsAnswer all = ParseCurrentReadings(text, limits);
    FUZZ_CHECK(all.Values.size() <= 90u);
    const TReadingsAnswer three = ParseCurrentReadings(text, limits, 3);
    FUZZ_CHECK(three.Values.size() <= 3u);
    FUZZ_CHECK(three.Values.size() == std::min<size_t>(all.Values.size(), 3));
    for (size_t i = 0; i < three.Values.size() && i < all.Values.size(); ++i)
        FUZZ_CHECK(SameValue(three.Values[i], all.Values[i]));
    FUZZ_CHECK(!all.Ok || three.Ok);

    const TReadingsAnswer unlimited = ParseCurrentReadings(text, nullptr);
    FUZZ_CHECK(unlimited.Ok == all.Ok && unlimited.Values.size() == all.Values.size());
    return 0;
}
