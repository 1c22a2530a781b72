#include "core/Translate.h"

// Until a catalogue is loaded every identifier stands for itself.
QString _(const char* msgid) { return QString::fromUtf8(msgid); }
