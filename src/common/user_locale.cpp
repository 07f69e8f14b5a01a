#include "common/user_locale.h"

namespace bramlex {
namespace {
QLocale& Current() {
  static QLocale locale = QLocale::system();
  return locale;
}
}  // namespace

const QLocale& UserLocale() { return Current(); }
void SetUserLocale(const QLocale& locale) { Current() = locale; }

}  // namespace bramlex
