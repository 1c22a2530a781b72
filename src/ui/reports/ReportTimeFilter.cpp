// TReportFrame: the time filter (log focus, the time line, the pickers, the selection and its
// summary, the time line's menu and zoom).
#include "config/DevConfLst.h"
#include "core/AppSettingsU.h"
#include "core/FormatU.h"
#include "storage/DBManager.h"
#include "ui/FillArgs.h"
#include "ui/reports/ReportFrame.h"
#include "reports/MeasData.h"
#include "ui/reports/ReportFrameShared.h"
#include "ui/reports/TimeLine.h"
#include <QAction>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

using namespace reportframe;

void TReportFrame::SetLog(TGroupLog* log)
{
    // Generation is off unless a log is set further down, so the early return for null leaves it
    // off.
    btnGenerate->setEnabled(false);
    actGenerateDBGrid->setEnabled(false);
    if (!log) {
        // Not a log: the filter keeps showing the last one, but generation waits for a log.
        m_log = nullptr;
        return;
    }
    // Setting the same log again does not refresh the filter. After a null, any log counts as
    // changed, even the one shown before.
    const bool changed = log != m_log;
    m_log = log;
    btnGenerate->setEnabled(true);
    actGenerateDBGrid->setEnabled(true);
    if (changed) {
        // Forces the part sections to be rebuilt for the new log. A locked time range keeps its
        // selection through the refresh.
        m_partsBuiltFrom = nullptr;
        RefreshTimeFilter(!btnLockTimeRange->isChecked(), false);
    }
}

// Called before logs are freed (the main window's log-freeing observer): every log the frame
// or its data module points to that stillLoaded denies is let go of.
void TReportFrame::ForgetLogsNotIn(const std::function<bool(const TGroupLog*)>& stillLoaded)
{
    if (m_reportLog && !stillLoaded(m_reportLog))
        m_reportLog = nullptr;
    if (m_generatingLog && !stillLoaded(m_generatingLog)) {
        // The generation must not touch the freed log when its next step returns.
        m_generatingLog = nullptr;
        CancelGeneration();
    }
    if (m_log && !stillLoaded(m_log)) {
        SetLog(nullptr);
        // This is the address of a part of the freed log; a later log could get a part at the same
        // address and be taken for already shown.
        m_partsBuiltFrom = nullptr;
    }
    // The table and its export read the data module's log.
    if (m_meas->CurrentLog() && !stillLoaded(m_meas->CurrentLog())) {
        m_meas->SetCurrentLog(nullptr, {});
        btnExportToFile->setEnabled(false);
        btnPrintTable->setEnabled(false);
    }
}

// Needs m_log. A log without a first sample time falls back to its creation time.
TDateTime TReportFrame::FirstSampleTime() const
{
    const TDateTime first = m_log->StartLogTimeMeas();
    return TruncToSeconds(first > 0 ? first : m_log->CreatedLogTime());
}

// One second past the last sample, cut to whole seconds, so that the last sample lies inside the
// range: 10:00:05.4 gives 10:00:06.
TDateTime TReportFrame::LastSampleEnd() const
{
    const TDateTime last = m_log->EndLogTimeMeas();
    return TruncToSeconds((last > 0 ? last : m_log->CreatedLogTime()) + SecondsToDays(1));
}

// The title comes in untranslated and is translated here. A missing group or device leaves its
// name empty.
QString TReportFrame::LogPathCaption(const char* title, const TGroupLog* log) const
{
    const TGroup* group = log->ParentGroup();
    const TDevice* device = group ? group->ParentDevice() : nullptr;
    return _(title) + FillArgs(QStringLiteral(":   %s » %s » %s"),
                           {device ? device->Name() : QString(), group ? group->Name() : QString(),
                            FillArgs(_("Log %s"), {log->ShortName()})});
}

// Brings labels, time line and selection in line with m_log. Without changeRange the selected
// times stay; with it the selection moves to the end of the log, keeping its length when
// afterDownload is set and taking a default length otherwise.
void TReportFrame::RefreshTimeFilter(bool changeRange, bool afterDownload)
{
    if (!m_log)
        return;
    TGroupLog* log = m_log;
    lblMeasSelection->setText(LogPathCaption(N_("Measurements selection"), log));
    lblTLLoggingPeriod->setText(QStringLiteral("<html><u>") + _("Logging period") + QStringLiteral("</u>: ") +
                                DurationText(_("h"), _("m"), _("s"), log->LogPeriod(), true, false, 3, false));
    // The part list is read from disk just once per log, when it is first needed.
    if (!log->Parts()->AllPartsLoaded) {
        TBusyCursor busy;
        TDBManager(m_settings.BasesDir, log).RefreshAllParts();
    }
    gbFilterTime->setEnabled(true);

    const TDateTime first = FirstSampleTime(), end = LastSampleEnd();
    // The time line's changes from here to EndUpdate belong together as one update.
    TimeLine->BeginUpdate();
    const TDateTime dataStart = log->CreatedLogTime() > 0 ? log->CreatedLogTime() : first;
    TimeLine->SetDataSection(dataStart, end);
    UpdatePowerMarks(dataStart, end);
    lblTLTotalSamples->setText(QStringLiteral("<html><u>") + _("Total logged samples") + QStringLiteral("</u>: ") +
                               NumText(log->MeasCount()));
    TextsChanged();

    // The time line may hold its selection with the ends swapped, so they are put in order first.
    TDateTime selStart = std::min(TimeLine->SelStart(), TimeLine->SelEnd());
    TDateTime selEnd = std::max(TimeLine->SelStart(), TimeLine->SelEnd());
    if (changeRange) {
        const TDateTime newEnd = end;
        if (afterDownload) {
            // A selection of two hours becomes the last two hours of the log, new samples
            // included.
            selStart = newEnd - (selEnd - selStart);
        } else {
            // 3000 logging periods of the group settings; a log without a period shows whole.
            const TGroupSettings* gs = log->GroupSettings()->Last();
            const double period = gs ? gs->LogPeriod() : -1;
            // With a period of 10 seconds this selects the last 30000 seconds, or 8 h 20 min; a
            // shorter log is cut to its first sample below.
            selStart = period > 0 ? newEnd - SecondsToDays(3000 * period) : first;
        }
        selEnd = newEnd;
        if (selStart < first)
            selStart = first;
    }
    // The total range has to be set before ZoomToSelection, which limits the view by TotalEnd.
    TimeLine->SetTotalRange(first, end);
    TimeLineSectionPositionChanged(selStart, selEnd);
    ZoomToSelection();
    RebuildPartSections();
    TimeLine->EndUpdate();
}

void TReportFrame::UpdatePowerMarks(TDateTime start, TDateTime end)
{
    TDevPowerEvents events;
    try {
        // Reads the events between the two times from the log's device folder.
        TDBManager(m_settings.BasesDir, m_log).ReadPowerEvents(events, start, end, m_log->DeviceDir());
    } catch (const std::exception& e) {
        // The marks are a help; a device folder without an event table must not stop the filter.
        events.clear();
        qWarning("power events: %s", e.what());
    }
    QVector<TTLMark> marks;
    marks.reserve(events.size());
    for (const TDevPowerEvent& ev : events) {
        TTLMark m;
        m.Time = ev.time;
        // Kind 2 is a shutdown; every other kind is shown as a startup.
        m.Kind = ev.kind == 2 ? 2 : 1;
        m.Hint = (m.Kind == 1 ? _("Startup") : _("Shutdown")) + QStringLiteral("\n\r") +
                 FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), ev.time, TFormatSettings::Invariant());
        marks << m;
    }
    // Also reached after a failed read, with an empty list, so that marks of an earlier log do not
    // stay on the time line.
    TimeLine->SetPowerMarks(std::move(marks));
}

void TReportFrame::RebuildPartSections()
{
    const TParts* parts = m_log->Parts();
    const void* firstPart = parts->First();
    // The same first part and the same count mean the sections are already there. The address is
    // just compared, not followed.
    if (firstPart == m_partsBuiltFrom && TimeLine->PartSectionCount() == parts->Count())
        return;
    m_partsBuiltFrom = firstPart;
    QVector<TTLSection> sections;
    sections.reserve(parts->Count());
    const QString samples = _("samples");
    for (const TPartInfo* part : *parts) {
        TTLSection s;
        s.Start = TruncToSeconds(part->FirstTime());
        s.End = TruncToSeconds(part->LastTime());
        s.Caption = QString::number(part->PartNumber());
        s.Hint = QStringLiteral("part%1 (%2 ").arg(part->PartNumber()).arg(part->SampleCount()) + samples +
                 QStringLiteral(")\n\r") +
                 TimeRangeText(false, true, QStringLiteral(" ... "), part->FirstTime(), part->LastTime(),
                               QStringLiteral(" "), QStringLiteral("-"), QStringLiteral(":"));
        sections << s;
    }
    TimeLine->SetPartSections(std::move(sections));
}

void TReportFrame::SetPickers(TDateTime start, TDateTime end)
{
    // The flag is up while both pickers are set, so that a change made here can be told from one
    // made by the user.
    m_settingPickers = true;
    dtpStartDateTime->setDateTime(ToQDateTime(TruncToSeconds(start)));
    dtpEndDateTime->setDateTime(ToQDateTime(TruncToSeconds(end)));
    m_settingPickers = false;
}

TDateTime TReportFrame::PickerTime(const QDateTimeEdit* dtp) const
{
    // The cut to whole seconds matches SetPickers, so a time written to a picker and read back
    // stays the same.
    return TruncToSeconds(FromQDateTime(dtp->dateTime()));
}

// Used while the selection is still moving: pickers and duration follow, but the samples are not
// counted until TimeLineSectionPositionChanged.
void TReportFrame::TimeLineSectionPositionChanging(TDateTime start, TDateTime end)
{
    SetPickers(std::min(start, end), std::max(start, end));
    TimeLine->HideMarker0();
    DrawSelectionTimeRange();
}

void TReportFrame::TimeLineSectionPositionChanged(TDateTime start, TDateTime end)
{
    TimeLine->HideMarker0();
    if (start > end)
        std::swap(start, end);
    // The time line gets the same whole seconds as the pickers, so both show one range.
    start = TruncToSeconds(start);
    end = TruncToSeconds(end);
    TimeLine->SetSelection(start, end);
    SetPickers(start, end);
    DrawSelectionTimeRange();
    UpdateSelectedSamples(start, end);
}

// The picker that was just changed wins when the ends cross: moving the start to 12:00 with the
// end at 10:00 sets both to 12:00.
void TReportFrame::SetSelection(bool startChanged)
{
    TDateTime start = PickerTime(dtpStartDateTime), end = PickerTime(dtpEndDateTime);
    if (start > end) {
        if (startChanged)
            end = start;
        else
            start = end;
    }
    SetPickers(start, end);
    TimeLine->SetSelection(start, end);
    DrawSelectionTimeRange();
    UpdateSelectedSamples(start, end);
}

void TReportFrame::dtpStartDateTimeChange() { SetSelection(true); }
void TReportFrame::dtpEndDateTimeChange() { SetSelection(false); }

void TReportFrame::DrawSelectionTimeRange()
{
    // Both ends are whole seconds; rounding keeps day-number noise from showing as "59m 60s".
    const double seconds = std::round(DaysToSeconds(PickerTime(dtpEndDateTime) - PickerTime(dtpStartDateTime)));
    lblSelectedTimeRange->setText(QStringLiteral("<html>") + _("Time range") + QStringLiteral(":  <b>") +
                                  LongDurationText(_("w"), _("d"), _("h"), _("m"), _("s"), seconds, true, false, 0, false));
}

TReportSettings TReportFrame::CurrentReportSettings() const
{
    TReportSettings rs;
    rs.OmitSamplesMode = m_settings.OmitSamplesMode;
    rs.DataDisplayStyle = m_settings.DataDisplayStyle;
    rs.MaxMeasShow = m_settings.MaxMeasShow;
    return rs;
}

// Works out which samples of the range a report would show, keeps the result in m_selRange and
// writes its summary. Without a log the old result and text stay.
void TReportFrame::UpdateSelectedSamples(TDateTime startTime, TDateTime endTime)
{
    if (!m_log)
        return;
    const TReportSettings rs = CurrentReportSettings();
    {
        TBusyCursor busy;
        m_selRange = ComputeReportRange(*m_log, startTime, endTime, rs);
    }
    QString text = QStringLiteral("<html><u>") + _("Selected samples") + QStringLiteral("</u>: <b>") +
                   NumText(m_selRange.ShownCount) + QStringLiteral("</b> (");
    if (rs.OmitSamplesMode) {
        // A stored style outside the name table is moved to the nearest valid entry before it is
        // used as an index.
        const int style = std::clamp(rs.DataDisplayStyle, 0, StyleCount - 1);
        // The first four style names are written in lower case inside the sentence; later ones
        // keep their spelling.
        const QString name = style < 4 ? _(StyleNames[style]).toLower() : _(StyleNames[style]);
        text += QStringLiteral("<b>") + name + QStringLiteral("</b> ") + FillArgs(_("every %s samples"), {NumText(m_selRange.Step)});
    } else {
        text += FillArgs(_("max %s samples"), {NumText(rs.MaxMeasShow)});
    }
    lblTLSelectedSamples->setText(text + QStringLiteral(")"));
    TextsChanged();
}

// Counts again for the range on show, leaving pickers and time line as they are.
void TReportFrame::UpdateSelectedSamplesForPickers()
{
    UpdateSelectedSamples(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
}

// Moves the range back by its own length, so that 10:00 to 12:00 becomes 08:00 to 10:00. Nothing
// moves once the start has reached the start of the data.
void TReportFrame::btnEarlierPeriodClick()
{
    TimeLine->HideMarker0();
    TDateTime start = PickerTime(dtpStartDateTime), end = PickerTime(dtpEndDateTime);
    const double len = end - start;
    if (!(start > TimeLine->DataStart()))
        return;
    end = start;
    start = start - len;
    SetPickers(start, end);
    // The times are read back from the pickers so that time line and sample count use exactly what
    // is shown.
    TimeLine->SetSelection(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    UpdateSelectedSamples(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    // The view follows only when the new selection lies wholly outside it; one still partly in
    // sight does not change the zoom.
    if (TimeLine->SelEnd() < TimeLine->VisibleStart() || TimeLine->SelStart() > TimeLine->VisibleEnd())
        ZoomToSelection();
}

void TReportFrame::btnLaterPeriodClick()
{
    TimeLine->HideMarker0();
    TDateTime start = PickerTime(dtpStartDateTime), end = PickerTime(dtpEndDateTime);
    const double len = end - start;
    // Mirrors the step back: the old end becomes the new start, and the step is refused once the
    // end has reached the end of the data.
    if (!(end < TimeLine->DataEnd()))
        return;
    start = end;
    end = end + len;
    SetPickers(start, end);
    TimeLine->SetSelection(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    UpdateSelectedSamples(PickerTime(dtpStartDateTime), PickerTime(dtpEndDateTime));
    if (TimeLine->SelEnd() < TimeLine->VisibleStart() || TimeLine->SelStart() > TimeLine->VisibleEnd())
        ZoomToSelection();
}

// --- time line menu and zoom ---------------------------------------------------------------

void TReportFrame::ZoomToSelection()
{
    const TDateTime selStart = std::min(TimeLine->SelStart(), TimeLine->SelEnd());
    const TDateTime selEnd = std::max(TimeLine->SelStart(), TimeLine->SelEnd());
    // The view ends with the selection but not past the total range, and reaches back one period
    // of the code chosen for that span.
    const TDateTime e = std::min(TimeLine->TotalEnd(), selEnd);
    const int code = TTimeLine::PeriodCodeOfSpan(e - selStart);
    TimeLine->SetVisibleRange(TTimeLine::AddPeriod(e, code, -1), e, code);
}

// Group 1 selects forward from the clicked time, or from the selection's start when there is none;
// the other group selects backward from the end of the total range. Code 0 means up to the end, or
// from the start, of the data.
void TReportFrame::mnuiSelectRangeClick(int code, int groupIndex)
{
    TDateTime s = m_menuTime != 0 ? m_menuTime : std::min(TimeLine->SelStart(), TimeLine->SelEnd());
    TDateTime e = TimeLine->TotalEnd();
    if (groupIndex == 1)
        e = code == 0 ? TimeLine->DataEnd() : TTimeLine::AddPeriod(s, code, 1);
    else
        s = code == 0 ? TimeLine->DataStart() : TTimeLine::AddPeriod(e, code, -1);
    m_menuTime = 0;
    // SetSelection reads the pickers back, orders the ends and updates the time line and count.
    // With false the end is kept, so a start past it moves to the end.
    SetPickers(s, e);
    SetSelection(false);
    TimeLine->HideMarker0();
}

// Group 3 shows a period starting at the clicked time, or at the left edge of the view; the other
// group shows one ending at the end of the total range. The selection does not change.
void TReportFrame::mnuiTLViewClick(int code, int groupIndex)
{
    if (!m_log)
        return;
    TDateTime s = m_menuTime != 0 ? m_menuTime : TimeLine->VisibleStart();
    TDateTime e = TimeLine->TotalEnd();
    const TDateTime lastSample = m_log->EndLogTimeMeas() > 0 ? m_log->EndLogTimeMeas() : e;
    m_menuTime = 0;
    if (groupIndex == 3) {
        e = TTimeLine::AddPeriod(s, code, 1);
        // A period that would run past the total range is shown as the one ending at the last
        // sample instead.
        if (e == 0 || e > TimeLine->TotalEnd()) {
            e = lastSample;
            s = TTimeLine::AddPeriod(e, code, -1);
        }
    } else {
        if (code == 0) {
            // Code 0 asks for the whole log, so the period is chosen from the time between first
            // and last sample.
            code = TTimeLine::PeriodCodeOfSpan(lastSample - FirstSampleTime());
            s = TTimeLine::AddPeriod(lastSample, code, -1);
        } else {
            s = TTimeLine::AddPeriod(e, code, -1);
        }
    }
    TimeLine->SetVisibleRange(s, e, code);
}

void TReportFrame::mnuiTLVSelectionClick()
{
    // The clicked time is not used here, but is cleared so that a later command does not start
    // from it.
    m_menuTime = 0;
    ZoomToSelection();
}

void TReportFrame::pmenuTimeLinePopup()
{
    // A view that covers the total range is marked as the whole log, whatever its period code.
    const bool whole = TimeLine->VisibleStart() <= TimeLine->TotalStart() && TimeLine->VisibleEnd() >= TimeLine->TotalEnd();
    const int code = whole ? 0 : TimeLine->PeriodCode();
    // One second of slack: the view ends "at the end" when it ends within it.
    const bool atEnd = std::abs(TimeLine->VisibleEnd() - TimeLine->TotalEnd()) < SecondsToDays(1);
    for (QAction* a : m_viewActions)
        if (a->isCheckable())
            a->setChecked(false);
    if (code == 0) {
        // The marks depend on the order of m_viewActions: index 1 is the whole log, 1 + code a
        // period, and 13 + code a period at the end. Code 3 marks entry 16 at the end and entry 4
        // elsewhere.
        m_viewActions[1]->setChecked(true);
    } else if (atEnd) {
        m_viewActions[13 + code]->setChecked(true);
    } else {
        m_viewActions[1 + code]->setChecked(true);
    }
}

void TReportFrame::PopupTimeLineMenu(const QPoint& pos)
{
    // Keeps the time under the pointer for the menu commands, which read it and set it back to 0;
    // 0 means no clicked time.
    m_menuTime = TimeLine->XToTime(pos.x());
    pmenuTimeLine->popup(TimeLine->mapToGlobal(pos));
}

void TReportFrame::TimeLineMouseUp(Qt::MouseButton button, const QPoint& pos)
{
    // The menu waits until RefreshTimeFilter has enabled the group for a log.
    if (button == Qt::RightButton && gbFilterTime->isEnabled())
        PopupTimeLineMenu(pos);
}
