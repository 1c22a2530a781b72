#pragma once
#include <QString>

// Every user-visible text is an English message identifier passed through _() and
// translated by the message catalogue of the chosen language. xgettext extracts the
// identifiers with --keyword=_ ; N_() only marks a text for extraction.
// Any thread may call _(); the catalogue is switched on the main thread only.
QString _(const char* msgid);
#define N_(text) text

// Loads "<localeDir>/<lang>/LC_MESSAGES/corvane.mo" (localeDir empty: ProgramDir()/locale)
// and makes it the catalogue of _(). "en" or a missing catalogue selects the identifiers
// themselves; returns false when a catalogue was asked for but could not be read.
bool SelectCatalogue(const QString& lang, const QString& localeDir = QString());
QString CurrentCatalogue();
