// The preview pane: one picture drawn at the top-left corner, scaled to fit with its
// proportions, until another replaces it. It is drawn at the screen's own pixels, so it is as
// sharp as the rest of the window at any scale factor.
#pragma once

#include <QImage>
#include <QWidget>

namespace tobrik {

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPane(QWidget* parent = nullptr);
    // picture: at the device pixels it is drawn at, or smaller (it is then enlarged); shown: the
    // size it is drawn at in the window's pixels.
    void setPicture(const QImage& picture, QSize shown);
    const QImage& picture() const { return picture_; }
    // The rectangle the picture occupies, empty when there is none.
    QRect pictureRect() const;
    // What a repaint draws: the picture at the device pixels of pictureRect().
    QImage drawnPicture() const;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    // The picture at the device's pixels, made again when the screen's scale has changed.
    const QImage& scaled() const;

    QImage picture_;
    QSize shown_;
    mutable QImage scaled_;
};

} // namespace tobrik
