// The one error type that carries a message for the user, the makers of the errors that more than
// one place raises, and the error box's text rule.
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

// Memory (or another system resource) that cannot be had, or that the program's limit refuses.
Error outOfResourcesError();
// The JPEG codec's failure, by its message number.
Error codecError(int code);
// A source that cannot be read, or a target that cannot be written, with the reason.
Error cannotOpenError(const QString& path, const QString& reason);
Error cannotCreateError(const QString& path, const QString& reason);

// The error box adds a full stop when the message's last character sorts after '.', so a
// message ending in a letter or digit gets one and one ending in '.', '!' or ')' does not.
QString errorBoxText(const QString& message);

// The system's description of an errno value, e.g. "No such file or directory".
QString systemErrorText(int errnum);

} // namespace tobrik
