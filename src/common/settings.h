#pragma once
// Product constants and the settings a packager may override through the environment.

#include <QString>

#include "common/version.h"

namespace bramlex {

inline const QString kProductTitle = QStringLiteral("Bramlex " BRAMLEX_VERSION);
inline const QString kProductVersion = QStringLiteral(BRAMLEX_VERSION);

// The product's web page (BRAMLEX_PRODUCT_URL).
QString ProductWebAddress();
// The maker's support forum (BRAMLEX_SUPPORT_URL).
QString SupportForumAddress();
// The maker's web address shown in the chooser (BRAMLEX_MAKER_URL).
QString MakerWebAddress();
// The copyright line of the two copyright labels.
QString CopyrightLine();

}  // namespace bramlex
