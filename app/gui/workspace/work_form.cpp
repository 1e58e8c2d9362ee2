#include "gui/workspace/work_form.h"

#include <QDragEnterEvent>
#include <QMimeData>

#include <optional>

namespace {

// The first local file among dropped items, if any.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return std::nullopt;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return std::nullopt;
}

// The form only reads a dropped file: it takes it as a copy, whatever the
// source proposes, so a source that proposes a move never deletes its file.
// A drag that cannot be a copy is refused.
bool acceptAsCopy(QDropEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

}  // namespace

WorkForm::WorkForm(QWidget* parent) : QPlainTextEdit(parent) {
    setAcceptDrops(true);
    setTabChangesFocus(true);
}

void WorkForm::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedFile(event->mimeData())) {
        acceptAsCopy(event);
    } else {
        QPlainTextEdit::dragEnterEvent(event);
    }
}

void WorkForm::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedFile(event->mimeData())) {
        acceptAsCopy(event);
    } else {
        QPlainTextEdit::dragMoveEvent(event);
    }
}

void WorkForm::dropEvent(QDropEvent* event) {
    if (const auto path = droppedFile(event->mimeData())) {
        if (!acceptAsCopy(event)) return;
        setFocus(Qt::OtherFocusReason);
        emit fileDropped(*path);
    } else {
        QPlainTextEdit::dropEvent(event);
    }
}

void WorkForm::mousePressEvent(QMouseEvent* event) {
    QPlainTextEdit::mousePressEvent(event);
    emit tapped();
}

void WorkForm::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    emit focusChanged();
}

void WorkForm::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    emit focusChanged();
}
