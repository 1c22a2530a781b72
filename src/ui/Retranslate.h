#pragma once

// How windows follow a change of the user-interface language without a restart.
//
// The catalogue of _() is switched by TAppSettings::SetLang (or SelectLanguage). Then
// RetranslateOpenWindows() sends one QEvent::LanguageChange to every open window; Qt passes
// it on to every child widget, so each widget of the program receives it exactly once.
//
// A window or page takes part by overriding changeEvent:
//
//     void TMyFrame::changeEvent(QEvent* event)
//     {
//         if (event->type() == QEvent::LanguageChange)
//             ApplyTexts();  // set every caption, hint and item text again with _()
//         QWidget::changeEvent(event);
//     }
//
// The main window answers with RetranslateUI (menus, left menu, trees, event log, report
// page); what RetranslateUI already covers needs no changeEvent of its own.
// Main thread only.
void RetranslateOpenWindows();
