// The preview pane: one picture drawn at the top-left corner, scaled to fit with its
// proportions, until another replaces it.
#pragma once

#include <QImage>
#include <QWidget>

namespace tobrik {

class PreviewPane : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPane(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    // The rectangle the picture occupies, empty when there is none.
    QRect pictureRect() const;

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QImage picture_;
    QImage scaled_;
};

} // namespace tobrik
