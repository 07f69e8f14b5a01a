#pragma once
// The people and places a certificate names, which the program cannot know:
// from the settings file $XDG_CONFIG_HOME/bramlex/certificate.conf (by
// default ~/.config/bramlex/certificate.conf), then from the command line.
//
// The file is UTF-8, one `key = value` a line; blank lines and lines starting
// with '#' are ignored. Keys: organization, operator, checker, asset_tag,
// customer, location, destination. An empty field is printed as a blank line
// to fill in by hand.

#include <QString>
#include <QStringList>
#include <optional>

#include "common/user_files.h"

namespace bramlex::certificate {

struct CertificateFields {
  QString organization;
  QString operatorName;  // who sanitized the disk
  QString checker;       // who checked it
  QString assetTag;
  QString customer;
  QString location;
  QString destination;  // where the disk goes next (reuse, return, destruction ...)

  bool operator==(const CertificateFields&) const = default;
};

// The keys of the file and of --certificate-field, in the certificate's order.
QStringList CertificateFieldKeys();

// The field named `key`; empty for an unknown key.
QString CertificateField(const CertificateFields& fields, const QString& key);

// Sets the field named `key`; false for an unknown key.
bool SetCertificateField(CertificateFields& fields, const QString& key, const QString& value);

// Reads `key=value` (the command line's form); an empty string when it was
// taken, otherwise what is wrong with it.
QString ApplyFieldAssignment(CertificateFields& fields, const QString& assignment);

// The settings file's lines applied to `fields`; the problems, one line each
// ("строка 3: неизвестное поле «x»"), empty when there are none.
QStringList ApplyCertificateConfig(CertificateFields& fields, const QString& text);

// $XDG_CONFIG_HOME/bramlex/certificate.conf when that is absolute, otherwise
// under the home folder of `user` (the person root acts for) or $HOME.
QString CertificateConfigPath(const std::optional<InvokingUser>& user);

// The fields of the settings file at `path` (none there is no error), or the
// problems with it.
struct LoadedFields {
  CertificateFields fields;
  QStringList errors;
};
LoadedFields LoadCertificateConfig(const QString& path);

}  // namespace bramlex::certificate
