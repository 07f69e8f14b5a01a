#include "common/settings.h"

#include <QtGlobal>

namespace bramlex {
namespace {
QString Setting(const char* name, const char* fallback) {
  const QString value = qEnvironmentVariable(name);
  return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}
}  // namespace

QString ProductWebAddress() { return Setting("BRAMLEX_PRODUCT_URL", "https://bramlex.example.org/"); }
QString SupportForumAddress() { return Setting("BRAMLEX_SUPPORT_URL", "https://forum.bramlex.example.org/"); }
QString MakerWebAddress() { return Setting("BRAMLEX_MAKER_URL", "bramlex.example.org"); }
QString CopyrightLine() { return QStringLiteral("© 2026 Bramlex developers"); }

}  // namespace bramlex
