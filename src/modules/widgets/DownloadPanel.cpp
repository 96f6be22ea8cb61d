#include "DownloadPanel.h"

#include "kit/PanelParts.h"
#include "kit/Widgets.h"
#include "modules/Messages.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;
using kit::kPanelText;
using kit::twips;

namespace modules {

// Its place follows the tile that opens it (downloadPanelPlace).
DownloadPanel::DownloadPanel(QWidget* window, Context context)
    : kit::Panel(window,
                 {.name = u"Picture4"_s,
                  .place = twips(3660 + kPageWidth - 3900 - 120, 1140 + 240, 3900, 4500),
                  .titleNumber = kit::Panel::kNone,
                  .title = {},
                  .closeMarkNumber = kit::Panel::kNone})
    , m_context(std::move(context))
{
}

const DownloadPanel::Controls& DownloadPanel::controls()
{
    build();
    return m_controls;
}

void DownloadPanel::buildContents()
{
    const int innerWidth = width() * 15 - 2 * 240;
    m_controls.releaseNoteCaption =
        kit::makeLabel(this, u"Label3_7"_s, text::kReleaseNoteCaption, twips(240, 150, innerWidth, 300), kPanelText);
    m_controls.downloadCaption = kit::makeLabel(this, u"Label3_8"_s, text::kDownloadCaption,
                                                twips(240, 3600, innerWidth - 1020, 255), kPanelText);
    auto* progress = new QProgressBar(this);
    progress->setObjectName(u"ProgressBar1"_s);
    progress->setGeometry(twips(240, 3900, innerWidth, 300));
    progress->setTextVisible(false);
    m_controls.downloadProgress = progress;
    auto* cancelButton = new QPushButton(text::kCancel, this);
    cancelButton->setObjectName(u"cancelDownload"_s);
    cancelButton->setGeometry(twips(240 + innerWidth - 960, 3540, 960, 330));
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    cancelButton->setAccessibleName(text::kCancelDownload);
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, &DownloadPanel::cancel);
    m_controls.cancelButton = cancelButton;
    // Made after the caption and the bar, so that it lies in front of them: enlarged while the panel is only looked
    // at, it covers them.
    auto* note = new QPlainTextEdit(this);
    note->setObjectName(u"Text1"_s);
    note->setReadOnly(true);
    note->setAccessibleName(text::kReleaseNoteCaption);
    note->setGeometry(twips(240, 500, innerWidth, 2985));
    m_controls.releaseNote = note;
}

void DownloadPanel::fill(const QString& moduleName, int place, const ModuleUpdateInfo& info, QPoint pagesOrigin)
{
    // Built at the panel's first size, before it moves beside the tile.
    build();
    const QRect panel = downloadPanelPlace(place);
    setGeometry(twips(panel.x(), panel.y(), panel.width(), panel.height()).translated(pagesOrigin));
    m_controls.releaseNote->setPlainText(info.Explain.isEmpty() ? text::kDefaultReleaseNote : info.Explain);
    m_request = {moduleName + u".EXE"_s, info.FtpFilename, info.FileSize, info.ApplicationName, info.Version};
    m_controls.downloadProgress->setRange(0, int(std::clamp<qint64>(info.FileSize, 0, INT_MAX)));
    m_controls.downloadProgress->setValue(0);
}

void DownloadPanel::setReleaseNoteHeight(int heightTwips)
{
    m_controls.releaseNote->resize(m_controls.releaseNote->width(), heightTwips / 15);
    m_controls.releaseNote->raise();
}

void DownloadPanel::openForLooking()
{
    setReleaseNoteHeight(3885);
    show();
    raise();
}

void DownloadPanel::openForDownload()
{
    setReleaseNoteHeight(2985);
    show();
    raise();
}

update::DownloadOutcome DownloadPanel::download(QString* error)
{
    update::ModuleDownloader downloader(m_context.http, m_context.programDir, m_context.serverAddress());
    downloader.setReleaseKey(m_context.releaseKey());
    const update::DownloadRequest request = m_request;
    setRunning(&downloader);
    const update::DownloadOutcome outcome =
        downloader.DownloadModule(request, error, [this](qint64 received, qint64 total) {
            const double share = total > 0 ? double(std::min(received, total)) / double(total) : 0.0;
            m_controls.downloadProgress->setValue(int(share * m_controls.downloadProgress->maximum()));
        });
    setRunning(nullptr);
    return outcome;
}

void DownloadPanel::showDownloadComplete()
{
    m_controls.downloadProgress->setValue(m_controls.downloadProgress->maximum());
}

void DownloadPanel::resetProgress()
{
    m_controls.downloadProgress->setValue(0);
}

// While a download runs the window stays live: it paints, moves, minimises, ends, logs out, and the panel can cancel.
// What would start another download, refill the panel under it or cover it waits until it has ended.
void DownloadPanel::setRunning(update::ModuleDownloader* downloader)
{
    m_running = downloader;
    const bool running = downloader != nullptr;
    QWidget* window = this->window();
    if (running)
        m_focusBeforeDownload = window->focusWidget(); // before a disabled page moves it on
    Q_EMIT runningChanged(running);
    if (running) {
        m_controls.cancelButton->show();
        m_controls.cancelButton->setFocus();
        return;
    }
    // The focus goes back before the button goes, so that it does not move on to whatever follows the button; unless
    // something else has taken it meanwhile (the log-out puts it into the login column).
    if (window->focusWidget() == m_controls.cancelButton) {
        if (m_focusBeforeDownload && m_focusBeforeDownload->isVisible() && m_focusBeforeDownload->isEnabled())
            m_focusBeforeDownload->setFocus();
        else
            window->setFocus();
    }
    m_controls.cancelButton->hide();
}

void DownloadPanel::cancel()
{
    if (m_running)
        m_running->cancel();
}

} // namespace modules
