#include "graphs/GraphView.h"
#include "core/FormatU.h"
#include <gtest/gtest.h>

using C = TLegendCheck;

// Header clicks: differing boxes all take checked when one is checked, else grey; equal boxes
// move on unchecked -> grey -> checked -> unchecked; grey becomes checked where not allowed.
TEST(GraphView, LegendHeaderCycle)
{
    struct Case {
        std::vector<C> in;
        bool greyAllowed;
        C out;
    };
    const Case cases[] = {
        {{C::Checked, C::Grey, C::Unchecked}, true, C::Checked},
        {{C::Grey, C::Unchecked}, true, C::Grey},
        {{C::Grey, C::Unchecked}, false, C::Checked},
        {{C::Unchecked, C::Unchecked}, true, C::Grey},
        {{C::Unchecked, C::Unchecked}, false, C::Checked},
        {{C::Grey, C::Grey}, true, C::Checked},
        {{C::Checked, C::Checked}, true, C::Unchecked},
        {{C::Checked, C::Checked}, false, C::Unchecked},
    };
    for (const Case& c : cases) {
        const std::vector<C> out = CycleLegendHeader(c.in, c.greyAllowed);
        ASSERT_EQ(out.size(), c.in.size());
        for (C o : out)
            EXPECT_EQ(o, c.out);
    }
}

// The anchor fraction keeps the point under the cursor in place: after zooming in or out around
// a point, that point lies at the same fraction of the new range within one point.
TEST(GraphView, WheelAnchorKeepsThePoint)
{
    for (int point : {0, 37, 250, 399, 400}) {
        TPointRange r{0, 400};
        for (int i = 0; i < 6; ++i) {
            const double f = AnchorFraction(r, point);
            const TPointRange z = i < 3 ? ZoomInRange(r, f) : ZoomOutRange(r, f);
            const double before = r.From + f * r.Width();
            const double after = z.From + f * z.Width();
            EXPECT_LE(std::abs(after - before), 1.0) << point << " " << i;
            r = z;
        }
    }
    // Names of pictures use the range without separators.
    EXPECT_EQ(TimeAtCursorText({EncodeDateTime(2024, 3, 5, 8, 0, 1, 260)}, 0).contains(QStringLiteral("08:00:01")), true);
}
