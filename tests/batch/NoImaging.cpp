// Stands in for the image resizer while the imaging library is not built; these tests reach the
// resize branch only through a fake transfer.
#include "imaging/ResizeImageFile.h"
#include "platform/Error.h"

void tobrik::ResizeImageFile(const QString&, const QString&, const ResizeSettings&) {
    throw Error(QStringLiteral("The image resizer is not built"));
}
