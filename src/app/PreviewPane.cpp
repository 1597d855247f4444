#include "PreviewPane.h"

#include "imaging/Preview.h"

#include <QMouseEvent>
#include <QPainter>

namespace tobrik {

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {}

void PreviewPane::setPicture(const QImage& picture, QSize shown) {
    picture_ = picture;
    shown_ = picture.isNull() ? QSize() : shown;
    scaled_ = QImage();
    update();
}

QRect PreviewPane::pictureRect() const {
    if (picture_.isNull() || shown_.isEmpty())
        return {};
    return QRect(QPoint(0, 0), shown_);
}

const QImage& PreviewPane::scaled() const {
    const QRect r = pictureRect();
    const qreal ratio = devicePixelRatioF();
    if (r.isEmpty()) {
        scaled_ = QImage();
    } else if (scaled_.isNull() || scaled_.devicePixelRatio() != ratio) {
        // Scaled once for each scale factor rather than at every repaint; smooth, so that a
        // shrunken photo stays legible. The loaded picture is mostly of this size already.
        const QSize device = previewDeviceSize(r.size(), ratio);
        scaled_ = picture_.size() == device
                      ? picture_
                      : picture_.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled_.setDevicePixelRatio(ratio);
    }
    return scaled_;
}

QImage PreviewPane::drawnPicture() const {
    return scaled();
}

void PreviewPane::paintEvent(QPaintEvent*) {
    const QImage& image = scaled();
    if (image.isNull())
        return;
    QPainter painter(this);
    // Into the fitted rectangle itself: a device size rounded up is never drawn past it.
    painter.drawImage(QRectF(pictureRect()), image);
}

void PreviewPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

} // namespace tobrik
