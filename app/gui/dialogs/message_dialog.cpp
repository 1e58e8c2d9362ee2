#include "gui/dialogs/message_dialog.h"

#include "gui/widgets/display_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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

}  // namespace

MessageDialog::MessageDialog(const MessageRequest& message, QWidget* parent)
    : OurDialog(parent, Placement::TopCentre) {
    setWindowTitle(message.title);
    setMinimumWidth(400);
    setMaximumWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    column->addWidget(headline(message.title, 20, this));
    if (message.text) {
        auto* text = new QLabel(displayText(*message.text), this);
        text->setObjectName(QStringLiteral("MessageText"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        // Error texts are worth copying into a support request.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Wide enough for the longest line, so short texts are not broken up.
        int longest = 0;
        for (const QString& line : text->text().split('\n')) {
            longest = std::max(longest, text->fontMetrics().horizontalAdvance(line));
        }
        text->setMinimumWidth(std::min(560, longest + 4));
        column->addWidget(text);
    }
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
    finish(cancel_ ? kAnswerCancel : kAnswerOk);
}

void MessageDialog::finish(const QString& answer) {
    answer_ = answer;
    done(answer == kAnswerOk ? Accepted : Rejected);
}
