#include "core/Translate.h"

// Placeholder until the catalogue reader lands: every identifier stands for itself.
QString _(const char* msgid) { return QString::fromUtf8(msgid); }
bool SelectCatalogue(const QString& lang, const QString&) { return lang == QLatin1String("en"); }
QString CurrentCatalogue() { return QStringLiteral("en"); }
