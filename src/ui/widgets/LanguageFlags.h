#pragma once
#include <QIcon>
#include <QString>

// A small flag for a language code of the program's language list ("en", "pl", ... "it"),
// drawn by the program itself; an unknown code gives a plain grey box. The icon holds the
// picture at 1x and 2x. Main thread only (pictures of the GUI).
QIcon LanguageFlagIcon(const QString& code);
// The flag drawn into a picture of the given size (in device-independent pixels).
QPixmap LanguageFlag(const QString& code, const QSize& size, qreal devicePixelRatio = 1.0);
