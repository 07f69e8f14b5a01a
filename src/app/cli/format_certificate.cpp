#include "app/cli/format_certificate.h"

#include <QFileInfo>
#include <sys/stat.h>

#include "certificate/certificate_pdf.h"
#include "common/user_files.h"

namespace bramlex::cli {

std::optional<CertificateRequest> PrepareCertificate(const CliOptions& options, Console& console, bool& usageError) {
  usageError = false;
  if (options.certificatePath.isEmpty()) return std::nullopt;
  const auto fail = [&](const QString& text) {
    console.Err(QStringLiteral("bramlex-cli: ") + text);
    usageError = true;
    return std::nullopt;
  };
  CertificateRequest request;
  request.path = QFileInfo(options.certificatePath).absoluteFilePath();
  struct stat info {};
  if (lstat(request.path.toLocal8Bit().constData(), &info) == 0) {
    return fail(QStringLiteral("файл сертификата %1 уже есть; он не заменяется").arg(request.path));
  }
  const certificate::LoadedFields loaded =
      certificate::LoadCertificateConfig(certificate::CertificateConfigPath(InvokingUserFromEnvironment()));
  if (!loaded.errors.isEmpty())
    return fail(QStringLiteral("ошибка в настройках сертификата: ") + loaded.errors.join(QStringLiteral("; ")));
  request.fields = loaded.fields;
  for (const QString& assignment : options.certificateFields) {
    const QString error = certificate::ApplyFieldAssignment(request.fields, assignment);
    if (!error.isEmpty()) return fail(QStringLiteral("--certificate-field: ") + error);
  }
  return request;
}

bool WriteCertificate(const CertificateRequest& request, const std::optional<certificate::SavedReport>& saved,
                      Console& console) {
  if (!saved) {
    console.Err(QStringLiteral("Сертификат не сохранён: нет сохранённого отчёта о работе."));
    return false;
  }
  bool ok = false;
  const QString line = certificate::SaveCertificate(certificate::CertificateInputOf(*saved, request.fields),
                                                    request.path, InvokingUserFromEnvironment(), &ok);
  if (ok) {
    console.Out(line);
  } else {
    console.Err(line);
  }
  return ok;
}

}  // namespace bramlex::cli
