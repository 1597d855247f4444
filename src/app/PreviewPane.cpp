#include "PreviewPane.h"

#include "imaging/Preview.h"

#include <QMouseEvent>
#include <QPainter>

namespace tobrik {

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {}

void PreviewPane::setPicture(const QImage& picture) {
    picture_ = picture;
    const QRect r = pictureRect();
    // Scaled once here rather than at every repaint; smooth so a shrunken photo stays legible.
    scaled_ = r.isEmpty()
                  ? QImage()
                  : picture_.scaled(r.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

QRect PreviewPane::pictureRect() const {
    if (picture_.isNull() || picture_.width() <= 0 || picture_.height() <= 0)
        return {};
    return QRect(QPoint(0, 0), previewFitSize(picture_.size(), size()));
}

void PreviewPane::paintEvent(QPaintEvent*) {
    if (scaled_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), scaled_);
}

void PreviewPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

} // namespace tobrik
