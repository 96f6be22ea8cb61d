#pragma once

#include "kit/Panel.h"
#include "modules/Catalogue.h"
#include "update/Download.h"

#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace platform {
class HttpClient;
}

namespace modules {

// The download panel: a tile's release note while the mouse is over a tile that needs an update, and the download
// that a click on such a tile runs, with its progress and 取消. The frame is there from the start; its contents are
// built when it is first filled (or shown). It has no title and no close mark.
class DownloadPanel : public kit::Panel {
    Q_OBJECT

public:
    struct Context {
        platform::HttpClient& http;
        QString programDir;
        std::function<QString()> serverAddress;
        // The settings' 更新公钥, when they hold one.
        std::function<std::optional<QString>()> releaseKey;
    };

    // Its controls, built on first use (controls() builds them).
    struct Controls {
        QLabel* releaseNoteCaption = nullptr;
        QLabel* downloadCaption = nullptr;
        QProgressBar* downloadProgress = nullptr;
        QPushButton* cancelButton = nullptr; // shown while a download runs; Esc too
        QPlainTextEdit* releaseNote = nullptr;
    };

    DownloadPanel(QWidget* window, Context context);

    const Controls& controls();

    // Fills the panel for a module's tile and places it beside the place (from 0) where that tile stands on the pages
    // at pagesOrigin.
    void fill(const QString& moduleName, int place, const ModuleUpdateInfo& info, QPoint pagesOrigin);
    // What the panel holds: the tile that filled it last.
    const update::DownloadRequest& request() const { return m_request; }

    // The panel shown in front, the release note over the progress while the user only looks, above it for a
    // download.
    void openForLooking();
    void openForDownload();

    // Downloads what the panel holds. While it runs, runningChanged tells the window; the cancel button has the focus.
    update::DownloadOutcome download(QString* error);
    bool running() const { return m_running != nullptr; }
    // The 取消 button (and Esc); log-out and ending the program stop a running download too.
    void cancel();
    void showDownloadComplete();
    void resetProgress();

Q_SIGNALS:
    // Before the cancel button takes the focus, and after the download, before the focus goes back.
    void runningChanged(bool running);

protected:
    void buildContents() override;

private:
    void setReleaseNoteHeight(int heightTwips);
    void setRunning(update::ModuleDownloader* downloader);

    Context m_context;
    Controls m_controls;
    update::DownloadRequest m_request;
    update::ModuleDownloader* m_running = nullptr;
    QPointer<QWidget> m_focusBeforeDownload;
};

} // namespace modules
