/*
 * Builds the set of product texts on the first call and hands out the same constant object from
 * then on.
 */
#include "core/ProductInfo.h"

namespace {
TProductInfo MakeProductInfo()
{
    TProductInfo v;
    v.ProductName = QStringLiteral("Corvane");
    v.MakerFullName = QStringLiteral("Corvane Instruments Ltd.");
    v.MakerShortName = QStringLiteral("Corvane");
    v.DeviceFamilyName = QStringLiteral("Polycord");
    v.MakerWebAddress = QStringLiteral("https://corvane.example");
    // The narrow copies are made from the fields above, so they must come after them; converted
    // earlier, they would be empty.
    v.ProductNameA = v.ProductName.toLocal8Bit();
    v.MakerFullNameA = v.MakerFullName.toLocal8Bit();
    v.MakerShortNameA = v.MakerShortName.toLocal8Bit();
    v.DeviceFamilyNameA = v.DeviceFamilyName.toLocal8Bit();
    v.MakerWebAddressA = v.MakerWebAddress.toLocal8Bit();
    return v;
}
}

const TProductInfo& ProductInfo()
{
    // A function-local static is initialised exactly once, thread-safely.
    static const TProductInfo v = MakeProductInfo();
    return v;
}
