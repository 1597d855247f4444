/*
 * A fixed-size dialog with two labels, a bar and Cancel. showItem refreshes them for each item.
 * Every way of closing reaches reject(), which only disables Cancel and signals, so the dialog
 * stays up until its owner removes it.
 */
#include "RunProgressWindow.h"

#include "os/FrameHints.h"
#include "platform/Messages.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace tobrik {

RunProgressWindow::RunProgressWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("RunProgress"));
    setWindowTitle(QStringLiteral("Tobrik"));
    position_ = new QLabel(this);
    source_ = new QLabel(this);
    source_->setTextFormat(Qt::PlainText); // a file name is never markup
    source_->setMinimumWidth(360);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false); // the count above says it in words
    cancel_ = new QPushButton(msg(Msg::StopRunButton), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &RunProgressWindow::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(position_);
    layout->addWidget(source_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    // Fixed at the hint computed with empty labels and the source label's minimum width, so long
    // names are elided rather than widening the window.
    setFixedSize(sizeHint());
}

void RunProgressWindow::showItem(int n, int count, const QString& source) {
    position_->setText(msg(Msg::RunPosition, n + 1, count));
    const QString name = QFileInfo(source).fileName();
    // Elided to the label's current width, with the whole path in the tooltip; an empty file name,
    // as for a path ending in a separator, falls back to the full path.
    source_->setText(source_->fontMetrics().elidedText(name.isEmpty() ? source : name,
                                                       Qt::ElideMiddle, source_->width()));
    source_->setToolTip(source);
    bar_->setAccessibleName(position_->text());
    bar_->setRange(0, count);
    // Value n against range count: item 0 of 5 shows an empty bar, item 4 shows four fifths.
    bar_->setValue(n);
}

void RunProgressWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Closing is Cancel; minimize and maximize would leave the run without its window.
    askFrameFunctions(windowHandle(), FrameKind::ModalBox);
}

void RunProgressWindow::reject() {
    if (!cancel_->isEnabled())
        return;
    cancel_->setEnabled(false);
    emit cancelRequested();
}

} // namespace tobrik
