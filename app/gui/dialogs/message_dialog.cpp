#include "gui/dialogs/message_dialog.h"

#include "gui/widgets/display_text.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtMath>

namespace {

QLabel* headline(const QString& text, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The text of the box. A read-only text view rather than a label: requests
// and invitations are long hex words that a label cannot break, so their end
// was cut off; here a word wider than the box breaks anywhere, and what the
// user selects and copies is the text exactly, with no inserted breaks.
QTextEdit* messageText(const QString& text, QWidget* parent) {
    auto* view = new QTextEdit(parent);
    view->setObjectName(QStringLiteral("MessageText"));
    view->setReadOnly(true);
    view->setPlainText(text);
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Error texts are worth copying into a support request; the keyboard
    // stays with the buttons.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setFocusPolicy(Qt::NoFocus);
    QTextDocument* document = view->document();
    document->setDocumentMargin(0);
    // Wide enough for the longest line, so short texts are not broken up, and
    // no wider than a window may grow on its screen (two thirds of it, less
    // the box's margins).
    int room = 560;
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        room = std::min(room, screen->availableGeometry().width() * 2 / 3 - 48);
    }
    int longest = 0;
    for (const QString& line : text.split('\n')) {
        longest = std::max(longest, view->fontMetrics().horizontalAdvance(line));
    }
    const int width = std::min(room, longest + 4);
    view->setFixedWidth(width);
    document->setTextWidth(width);
    view->setFixedHeight(qCeil(document->size().height()));
    return view;
}

}  // namespace

MessageDialog::MessageDialog(const MessageRequest& message, QWidget* parent)
    : OurDialog(parent, Placement::TopCentre), bothActions_(message.bothActions) {
    setWindowTitle(message.title);
    setMinimumWidth(400);
    setMaximumWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    column->addWidget(headline(message.title, 20, this));
    if (message.text) column->addWidget(messageText(displayText(*message.text), this));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (message.cancelText) {
        cancel_ = new QPushButton(*message.cancelText, this);
        connect(cancel_, &QPushButton::clicked, this, [this] { finish(kAnswerCancel); });
        buttons->addWidget(cancel_);
    }
    ok_ = new QPushButton(message.okText, this);
    ok_->setObjectName(QStringLiteral("OKMesBut"));
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, [this] { finish(kAnswerOk); });
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    ok_->setFocus();
}

QString MessageDialog::ask(const MessageRequest& message, QWidget* parent) {
    MessageDialog dialog(message, parent);
    dialog.exec();
    return dialog.answer();
}

void MessageDialog::reject() {
    if (bothActions_) return;
    finish(cancel_ ? kAnswerCancel : kAnswerOk);
}

void MessageDialog::finish(const QString& answer) {
    answer_ = answer;
    done(answer == kAnswerOk ? Accepted : Rejected);
}
