// The one error type that carries a message for the user, and the error box's text rule.
#pragma once

#include <QString>
#include <stdexcept>

namespace tobrik {

class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

// The error box adds a full stop when the message's last character sorts after '.', so a
// message ending in a letter or digit gets one and one ending in '.', '!' or ')' does not.
QString errorBoxText(const QString& message);

// The system's description of an errno value, e.g. "No such file or directory".
QString systemErrorText(int errnum);

} // namespace tobrik
