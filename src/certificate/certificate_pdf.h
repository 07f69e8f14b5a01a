#pragma once
// The certificate drawn on one A4 page with Qt's PDF writer, and saved the
// way the reports are (no symbolic link followed, nothing replaced). Needs a
// QGuiApplication (fonts); the console makes one on the offscreen platform.

#include <QByteArray>
#include <QString>
#include <optional>

#include "certificate/certificate_page.h"
#include "common/user_files.h"

namespace bramlex::certificate {

// The PDF document; empty when it could not be drawn.
QByteArray CertificatePdf(const CertificatePage& page);

// Builds the page from `input` and saves its PDF as the new file `path`.
// Returns the line that says where it went, or why it was not saved; `ok` tells which.
QString SaveCertificate(const CertificateInput& input, const QString& path, const std::optional<InvokingUser>& user,
                        bool* ok);

}  // namespace bramlex::certificate
