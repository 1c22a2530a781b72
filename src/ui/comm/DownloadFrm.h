#pragma once
#include <QDialog>
#include <QPointer>

class IUserPrompt;
class QLabel;
class QProgressBar;
class QPushButton;
class TDownloader;

// The progress window of one download: device, address, log and file step, the task, the
// bar of the file being fetched (with its name and speed) or the busy indicator while the
// download converts or merges. Closing or minimising only hides it; "Abort" asks first and
// holds the download while it asks.
//
// Thread: main thread only. Follows TDownloader::Changed; the downloader (owned by
// TDownloaderList) outlives the window, which TDownloadWindows frees at the download's end.
// The prompt is not owned.
class TDownloadForm : public QDialog {
    Q_OBJECT
public:
    TDownloadForm(TDownloader* downloader, IUserPrompt& prompt, QWidget* parent = nullptr);
    ~TDownloadForm() override;

    TDownloader* Downloader() const { return m_downloader; }
    // Shows the downloader's texts and follows its window-shown state.
    void UpdateFromProgress();

    void btnAbortCloseClick();
    void btnHideClick();
    // True while the abort question is open (the download is held).
    bool Asking() const { return m_asking; }

    QLabel* lblDevice = nullptr;
    QLabel* lblAddress = nullptr;
    QLabel* lblLogFileStep = nullptr;
    QLabel* lblTaskName = nullptr;
    QProgressBar* pbcProgress = nullptr;  // busy indicator
    QWidget* pnlProgressBar = nullptr;
    QProgressBar* pbProgress = nullptr;
    QLabel* lblProgressName = nullptr;
    QLabel* lblProgressSpeed = nullptr;
    QPushButton* btnAbortClose = nullptr;
    QPushButton* btnHide = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetShown(bool shown);

    TDownloader* m_downloader;
    IUserPrompt& m_prompt;
    bool m_asking = false;
    bool m_positioned = false;
};
