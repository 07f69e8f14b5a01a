#include "certificate/signing_key_store.h"

#include <QDir>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "common/user_files.h"

namespace bramlex::certificate {
namespace {

constexpr int kMaxKeyFileBytes = 4096;

}  // namespace

QString FileErrorText(int err) {
  switch (err) {
    case ENOENT: return QStringLiteral("файла нет");
    case ELOOP:
    case ENOTDIR: return QStringLiteral("на пути символическая ссылка или не папка");
    case EACCES:
    case EPERM: return QStringLiteral("нет доступа");
    case EEXIST: return QStringLiteral("такой файл уже есть");
    default: return QString::fromLocal8Bit(std::strerror(err));
  }
}

QString SigningKeyFolder() {
  const QString override = qEnvironmentVariable("BRAMLEX_KEY_DIR");
  if (!override.isEmpty() && QDir::isAbsolutePath(override)) return QDir::cleanPath(override);
  if (geteuid() == 0) return QStringLiteral("/etc/bramlex");
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg + QStringLiteral("/bramlex"));
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return {};
  return QDir::cleanPath(home + QStringLiteral("/.config/bramlex"));
}

LoadedKey LoadSigningKey(const QString& folder) {
  LoadedKey loaded;
  if (folder.isEmpty()) {
    loaded.error = QStringLiteral("не найдена папка ключа подписи (задайте BRAMLEX_KEY_DIR)");
    return loaded;
  }
  loaded.path = folder + QLatin1Char('/') + kSigningKeyFileName;
  errno = 0;
  const std::optional<QByteArray> pem = ReadSmallUserFile(loaded.path, kMaxKeyFileBytes);
  if (!pem) {
    loaded.error =
        QStringLiteral("ключ подписи %1 не прочитан: %2")
            .arg(loaded.path, errno != 0 ? FileErrorText(errno)
                                         : QStringLiteral("это не обычный файл, или у владельца нет права записи"));
    return loaded;
  }
  loaded.key = Ed25519Key::FromPrivatePem(*pem);
  if (!loaded.key) loaded.error = QStringLiteral("%1 не является закрытым ключом Ed25519").arg(loaded.path);
  return loaded;
}

LoadedKey LoadOrCreateSigningKey(const QString& folder) {
  LoadedKey loaded = LoadSigningKey(folder);
  if (loaded.key || loaded.path.isEmpty()) return loaded;
  const std::optional<Ed25519Key> made = Ed25519Key::Generate();
  if (!made) {
    loaded.error = QStringLiteral("не удалось создать ключ подписи");
    return loaded;
  }
  // Root's key belongs to root; a user's key to the user: nobody else's home is involved.
  if (CreateUserFile(loaded.path, made->PrivatePem(), std::nullopt)) {
    loaded.key = made;
    loaded.error.clear();
    loaded.created = true;
    return loaded;
  }
  const int err = errno;
  // Another run may have made it meanwhile: that key is the one to use.
  if (err == EEXIST) return LoadSigningKey(folder);
  loaded.error = QStringLiteral("ключ подписи %1 не создан: %2").arg(loaded.path, FileErrorText(err));
  return loaded;
}

}  // namespace bramlex::certificate
