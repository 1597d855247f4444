// The window a long run shows: how far it is, the source being worked on, and Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tobrik {

class RunProgressWindow : public QDialog {
    Q_OBJECT
  public:
    explicit RunProgressWindow(QWidget* owner);

    // Item n (0-based) of count is being worked on.
    void showItem(int n, int count, const QString& source);

    QPushButton* cancelButton() const { return cancel_; }

  signals:
    // Cancel, Escape or the title bar's close button.
    void cancelRequested();

  public slots:
    // Stays until the run has stopped; a second request changes nothing.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QLabel* position_;
    QLabel* source_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

} // namespace tobrik
