#include "certificate/certificate_fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

namespace bramlex::certificate {
namespace {

constexpr qint64 kMaxConfigBytes = 64 * 1024;

QString* Field(CertificateFields& fields, const QString& key) {
  if (key == QLatin1String("organization")) return &fields.organization;
  if (key == QLatin1String("operator")) return &fields.operatorName;
  if (key == QLatin1String("checker")) return &fields.checker;
  if (key == QLatin1String("asset_tag")) return &fields.assetTag;
  if (key == QLatin1String("customer")) return &fields.customer;
  if (key == QLatin1String("location")) return &fields.location;
  if (key == QLatin1String("destination")) return &fields.destination;
  return nullptr;
}

}  // namespace

QStringList CertificateFieldKeys() {
  return {QStringLiteral("organization"), QStringLiteral("operator"), QStringLiteral("checker"),
          QStringLiteral("asset_tag"),    QStringLiteral("customer"), QStringLiteral("location"),
          QStringLiteral("destination")};
}

QString CertificateField(const CertificateFields& fields, const QString& key) {
  CertificateFields copy = fields;
  const QString* field = Field(copy, key);
  return field == nullptr ? QString() : *field;
}

bool SetCertificateField(CertificateFields& fields, const QString& key, const QString& value) {
  QString* field = Field(fields, key);
  if (field == nullptr) return false;
  *field = value.simplified();
  return true;
}

QString ApplyFieldAssignment(CertificateFields& fields, const QString& assignment) {
  const qsizetype equals = assignment.indexOf(QLatin1Char('='));
  if (equals < 0) return QStringLiteral("«%1»: нужна запись вида ПОЛЕ=ЗНАЧЕНИЕ").arg(assignment);
  const QString key = assignment.left(equals).trimmed();
  if (!SetCertificateField(fields, key, assignment.mid(equals + 1))) {
    return QStringLiteral("неизвестное поле «%1» (известны: %2)")
        .arg(key, CertificateFieldKeys().join(QStringLiteral(", ")));
  }
  return {};
}

QStringList ApplyCertificateConfig(CertificateFields& fields, const QString& text) {
  QStringList errors;
  const QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QString error = ApplyFieldAssignment(fields, line);
    if (!error.isEmpty()) errors << QStringLiteral("строка %1: %2").arg(i + 1).arg(error);
  }
  return errors;
}

QString CertificateConfigPath(const std::optional<InvokingUser>& user) {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
    return QDir::cleanPath(xdg + QStringLiteral("/bramlex/certificate.conf"));
  const QString home = user ? user->home : qEnvironmentVariable("HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
  return QDir::cleanPath(home + QStringLiteral("/.config/bramlex/certificate.conf"));
}

LoadedFields LoadCertificateConfig(const QString& path) {
  LoadedFields loaded;
  if (path.isEmpty() || !QFileInfo::exists(path)) return loaded;
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
    loaded.errors << QStringLiteral("%1: файл не читается").arg(path);
    return loaded;
  }
  const QByteArray bytes = file.read(kMaxConfigBytes + 1);
  if (bytes.size() > kMaxConfigBytes) {
    loaded.errors << QStringLiteral("%1: файл больше %2 байт").arg(path).arg(kMaxConfigBytes);
    return loaded;
  }
  for (const QString& error : ApplyCertificateConfig(loaded.fields, QString::fromUtf8(bytes))) {
    loaded.errors << path + QStringLiteral(", ") + error;
  }
  return loaded;
}

}  // namespace bramlex::certificate
