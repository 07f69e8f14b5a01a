#pragma once
// Where this machine's (or this user's) report-signing key lives, and its
// creation on first use through the safe user-file helpers: no symbolic link
// followed, an existing file never replaced, the private key readable by its
// owner alone (mode 0600).

#include <QString>
#include <optional>

#include "certificate/ed25519_key.h"

namespace bramlex::certificate {

inline const QString kSigningKeyFileName = QStringLiteral("report-signing-key.pem");

// BRAMLEX_KEY_DIR when it is an absolute path; otherwise /etc/bramlex for
// root, $XDG_CONFIG_HOME/bramlex (by default ~/.config/bramlex) for a user.
// Empty when none of these can be found.
QString SigningKeyFolder();

struct LoadedKey {
  std::optional<Ed25519Key> key;
  QString path;   // the private key's file
  QString error;  // why there is no key, in the user's words
  bool created = false;
};

// The key pair in `folder`, or none (with the reason) when the file is
// missing, unreadable or not an Ed25519 private key.
LoadedKey LoadSigningKey(const QString& folder);

// A file error in the user's words ("файла нет", "нет доступа", ...).
QString FileErrorText(int err);

// The key pair in `folder`, made and saved there first when there is none yet.
LoadedKey LoadOrCreateSigningKey(const QString& folder);

}  // namespace bramlex::certificate
