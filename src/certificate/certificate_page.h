#pragma once
// What a certificate says, read from a saved JSON report: the disk, the
// sanitization, the drive's health where the report has it, the tool and the
// host, the organisation's fields, the two signature lines and the report's
// SHA-256. A run that did not sanitize the whole disk says so in its headline.
// Facts the report does not carry (fields newer runs add) are shown as «—».

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "certificate/certificate_fields.h"
#include "certificate/speed_graph_page.h"
#include "common/host_identity.h"

namespace bramlex::certificate {

using HostInfo = HostIdentity;

// This machine: host name, machine id (/etc/machine-id) and its DMI fields.
HostInfo ThisHost();

struct CertificateInput {
  QByteArray reportJson;  // the saved JSON report, its exact bytes
  QString reportPath;
  QString keyFingerprint;  // the signing key's; empty when the report is not signed
  QString signingProblem;  // then why not
  HostInfo host;           // this computer: shown where the report does not name the one the run was made on
  CertificateFields fields;
  QDateTime issued;  // when the certificate is made
};

struct CertificateRow {
  QString label;
  QString value;
  bool fillIn = false;  // an empty value is a blank line to fill in by hand
};

struct CertificateSection {
  QString title;
  std::vector<CertificateRow> rows;
};

struct CertificatePage {
  QString title;
  bool success = false;  // the whole disk sanitized and nothing left in doubt
  QString headline;      // «ОЧИСТКА ВЫПОЛНЕНА» or «ОЧИСТКА НЕ ВЫПОЛНЕНА»
  QString headlineDetail;
  std::vector<CertificateSection> sections;
  QString sanitizedBy;  // the names under the two signature lines; empty: written by hand
  QString checkedBy;
  QString reportSha256;  // lower-case hex of the report's bytes; also the QR code's content
  std::vector<CertificateRow> authenticity;
  QString footer;
  std::optional<SpeedGraph> speedGraph;  // the second page; none when the report has no speed points
  // The second page of a drive's own erase: its progress over time; none when the drive reported none.
  std::optional<ProgressGraph> progressGraph;
};

// The page for `input`; none, with `error` set, when the bytes are not a report.
std::optional<CertificatePage> BuildCertificatePage(const CertificateInput& input, QString* error);

// The label of the category row.
inline const QString kCategoryLabel = QStringLiteral("Категория (NIST SP 800-88 Rev. 2, IEEE 2883)");

// «—»: a fact the report does not hold.
inline const QString kUnknown = QStringLiteral("—");

}  // namespace bramlex::certificate
