#pragma once
#include <QByteArray>
#include <QString>

// The product constants shown in captions, messages and the About window. Filled once,
// on first use, and never changed afterwards; any thread may read them.
// Each text has an 8-bit copy (the system's local 8-bit encoding) beside it for the
// places that need a narrow text (window titles, the user agent).
struct TProductInfo {
    QString ProductName;
    QByteArray ProductNameA;
    QString MakerFullName;   // shown only in the About texts
    QByteArray MakerFullNameA;
    QString MakerShortName;
    QByteArray MakerShortNameA;
    QString DeviceFamilyName;
    QByteArray DeviceFamilyNameA;
    QString MakerWebAddress;  // About window only; no trailing "/"
    QByteArray MakerWebAddressA;
};

const TProductInfo& ProductInfo();
