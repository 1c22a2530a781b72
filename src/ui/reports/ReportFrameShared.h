#pragma once
// Helpers the report frame's source files share (ReportFrame.cpp, ReportTimeFilter.cpp,
// ReportGenerate.cpp); not for use outside the frame.
#include "core/Translate.h"
#include <QApplication>
#include <QString>

namespace reportframe {

// Busy cursor for a scope: restored also when an error leaves it.
class TBusyCursor {
public:
    explicit TBusyCursor(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(shape); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// "%.0n": the integer with the locale's thousands separators.
QString NumText(qint64 v);

inline const char* const StyleNames[] = {N_("Averaged"),    N_("Real logged"), N_("Maximas"),
                                         N_("Minimas"),     N_("[Max - Min]"), N_("[Max or Min]")};
constexpr int StyleCount = 6;

}  // namespace reportframe
