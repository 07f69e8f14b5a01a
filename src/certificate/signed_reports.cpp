#include "certificate/signed_reports.h"

#include "certificate/report_signature.h"
#include "certificate/signing_key_store.h"

namespace bramlex::certificate {

format::ReportTarget SigningReportTarget(format::ReportTarget target, Logs& logs, std::optional<SavedReport>& saved) {
  saved.reset();
  target.onJsonSaved = [&logs, &saved](const QString& jsonPath, const QByteArray& json) {
    const SigningResult signing = SignSavedReport(jsonPath, json, SigningKeyFolder(), InvokingUserFromEnvironment());
    logs.AddFormatLog(signing.line);
    saved = SavedReport{jsonPath, json, signing.fingerprint, signing.problem};
  };
  return target;
}

CertificateInput CertificateInputOf(const SavedReport& report, const CertificateFields& fields) {
  CertificateInput input;
  input.reportJson = report.json;
  input.reportPath = report.jsonPath;
  input.keyFingerprint = report.keyFingerprint;
  input.signingProblem = report.signingProblem;
  input.host = ThisHost();
  input.fields = fields;
  input.issued = QDateTime::currentDateTime();
  return input;
}

}  // namespace bramlex::certificate
