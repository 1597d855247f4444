// How a failure of the file helpers (os/FileFailure.h) reads to the user: worded here, from the
// message tables, so that the same failure reads the same on every system.
#pragma once

#include "os/FileFailure.h"
#include "platform/Error.h"

#include <QString>

namespace tobrik {

// The reason as the user reads it after the file's name: the system's own words for its code, or
// the program's for one of its refusals.
QString failureReason(const FileFailure& failure);

// The error the window shows: what could not be done, to which file or in which folder, and why.
Error fileError(const FileFailure& failure);

} // namespace tobrik
