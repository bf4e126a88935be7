/*
 * Watches drag and drop events on a target widget and its drop-taking children, and hands the
 * first local file of a drop to a callback. The constructor installs one filter object on all of
 * them; eventFilter() then settles an event before the watched widget sees it, or returns false to
 * leave it to that widget.
 */
#include "filedrop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

// The dragged local file, or an empty text when the drag carries none: a drag of several files
// offers the first, as the file dialog opens the first of its selection.
QString draggedFile(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls())
        return QString();
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return QString();
}

} // namespace

FileDrop::FileDrop(QWidget* target, std::function<void(const QString&)> open)
    : QObject(target), target_(target), open_(std::move(open)) {
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
    // The children are searched once, here, so widgets added to target later get no filter.
    for (QWidget* child : target_->findChildren<QWidget*>()) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // A drag without a local file is left to a child, which may take text; on the target
        // itself it is refused.
        if (draggedFile(drag->mimeData()).isEmpty()) {
            if (watched != target_)
                return false;
            drag->ignore();
        } else {
            drag->acceptProposedAction();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = draggedFile(drop->mimeData());
        if (path.isEmpty()) {
            if (watched != target_)
                return false;
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        open_(path);
        return true;
    }
    default:
        return false;
    }
}
