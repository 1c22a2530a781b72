#pragma once
#include <QString>

// Every user-visible text is an English message identifier passed through _() and
// translated by the message catalogue of the chosen language. xgettext extracts the
// identifiers with --keyword=_ ; N_() only marks a text for extraction.
// Any thread may call _(); the catalogue is swapped on the main thread only.
QString _(const char* msgid);
#define N_(text) text
