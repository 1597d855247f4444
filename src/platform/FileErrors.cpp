/*
 * Turns a FileFailure into the reason the user reads and the Error to raise. The program's own
 * refusals use its messages, and any other failure uses the system's words for its code. The
 * failure's action then picks which message wraps the path and the reason.
 */
#include "FileErrors.h"

#include "Messages.h"
#include "os/System.h"

namespace tobrik {

QString failureReason(const FileFailure& failure) {
    switch (failure.refusal) {
    case Refusal::NotARegularFile:
        return msg(Msg::NotARegularFile);
    case Refusal::SameFile:
        return msg(Msg::SameFile);
    case Refusal::None:
        break;
    }
    return systemCodeText(failure.code);
}

Error fileError(const FileFailure& failure) {
    const QString reason = failureReason(failure);
    switch (failure.action) {
    case FileFailure::Action::OpenSource:
        return cannotOpenError(failure.path, reason);
    case FileFailure::Action::CreateTarget:
        return cannotCreateError(failure.path, reason);
    case FileFailure::Action::SaveToDisk:
        break;
    }
    // SaveToDisk, and any action value that the switch does not name, reaches the cannot-save
    // message.
    return Error(msg(Msg::CannotSaveToDisk, failure.path, reason));
}

} // namespace tobrik
