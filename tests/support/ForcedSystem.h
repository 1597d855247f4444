// Forces conditions of other file systems on the file helpers while it lives.
#pragma once

#include "os/unix/FileSystemSeam.h"

namespace tobrik::test {

class ForcedSystem {
  public:
    explicit ForcedSystem(const FileSystemSeam& seam) { setFileSystemSeam(&seam); }
    ForcedSystem(const ForcedSystem&) = delete;
    ForcedSystem& operator=(const ForcedSystem&) = delete;
    ~ForcedSystem() { setFileSystemSeam(nullptr); }
};

} // namespace tobrik::test
