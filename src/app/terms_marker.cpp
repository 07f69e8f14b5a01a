#include "app/terms_marker.h"

#include <QDir>
#include <QtGlobal>

#include "common/settings.h"
#include "common/user_files.h"

namespace bramlex::app {

QString LocalAppDataFolder() {
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
  return QDir::cleanPath(home + QStringLiteral("/.local/share"));
}

QString AgreementMarkerPath() {
  const QString folder = LocalAppDataFolder();
  if (folder.isEmpty()) return {};
  return folder + QStringLiteral("/bramlex.") + kProductVersion + QStringLiteral(".agreement");
}

QByteArray ReadFileBytes(const QString& path) {
  return ReadSmallUserFile(path, kMarkerReadLimit).value_or(QByteArray());
}

void WriteTextFile(const QString& path, const QByteArray& bytes) {
  if (path.isEmpty()) return;
  ReplaceUserFile(path, bytes, InvokingUserFromEnvironment());
}

bool TermsAcceptedBefore() { return ReadFileBytes(AgreementMarkerPath()) == QByteArrayLiteral("1"); }

void RecordTermsAcceptance() { WriteTextFile(AgreementMarkerPath(), QByteArrayLiteral("1")); }

QString TermsOfUseText() {
  return QStringLiteral(
             "УСЛОВИЯ ИСПОЛЬЗОВАНИЯ ПРОГРАММЫ %1\n"
             "\n"
             "1. Программа выполняет низкоуровневое форматирование: она записывает нули на выбранный "
             "диск и тем самым безвозвратно уничтожает все данные на нём — разделы, файловые системы, "
             "файлы. Восстановить стёртые данные невозможно.\n"
             "\n"
             "2. Вы сами отвечаете за выбор диска. Прежде чем начать форматирование, убедитесь по модели, "
             "серийному номеру и объёму, что выбран именно тот диск, который вы хотите стереть, и что "
             "нужные данные сохранены в другом месте.\n"
             "\n"
             "3. Программа предоставляется «как есть», без каких-либо гарантий, явных или "
             "подразумеваемых, в том числе гарантий пригодности для определённой цели. Авторы не несут "
             "ответственности за потерю данных, повреждение оборудования или иной ущерб, возникший в "
             "результате использования программы.\n"
             "\n"
             "Нажимая «Согласен», вы подтверждаете, что прочитали и принимаете эти условия. "
             "Если вы не согласны, нажмите «Не согласен»: программа завершит работу.")
      .arg(kProductTitle);
}

}  // namespace bramlex::app
