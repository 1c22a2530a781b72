// The channel settings answer, as the poll threads read it.
// Promises: no exception; at most maxChannels rows, and a smaller limit gives a prefix of the
// same rows; a name only for an active channel.
// Fuzzed with coverage: src/comm/CurrentRequests.cpp
#include "FuzzCheck.h"
#include "comm/CurrentRequests.h"
#include <cstring>

namespace {

bool SameRow(const TChannelSettingsRow& a, const TChannelSettingsRow& b)
{
    return a.Num == b.Num && a.HasName == b.HasName && a.Name == b.Name && a.Mode == b.Mode &&
           a.ValueUnit == b.ValueUnit && a.Format == b.Format && a.LabelON == b.LabelON &&
           a.LabelOFF == b.LabelOFF && std::memcmp(&a.HiValue, &b.HiValue, sizeof(double)) == 0 &&
           std::memcmp(&a.LoValue, &b.LoValue, sizeof(double)) == 0 && a.Precision == b.Precision;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = NormalizeDeviceText(FuzzBytes(data, size));
    const TSettingsAnswer all = ParseChannelSettings(text);
    FUZZ_CHECK(all.Rows.size() <= 90u);
    for (const TChannelSettingsRow& row : all.Rows) {
        FUZZ_CHECK(row.HasName == (row.Mode > 0));
        FUZZ_CHECK(row.HasName || row.Name.isEmpty());
    }
    const TSettingsAnswer two = ParseChannelSettings(text, 2);
    FUZZ_CHECK(two.Rows.size() <= 2u);
    FUZZ_CHECK(!all.Ok || two.Ok);
    FUZZ_CHECK(two.Rows.size() == std::min<size_t>(all.Rows.size(), 2));
    for (size_t i = 0; i < two.Rows.size() && i < all.Rows.size(); ++i)
        FUZZ_CHECK(SameRow(two.Rows[i], all.Rows[i]));
    return 0;
}
