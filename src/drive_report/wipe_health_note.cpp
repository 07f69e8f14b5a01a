#include "drive_report/wipe_health_note.h"

namespace bramlex::report {

QString WipeHealthNote(const SmartReadings& readings) {
  const HealthVerdict health = VerdictOf(readings);
  if (health.verdict != Verdict::Failing) return {};
  QString note = QStringLiteral("Внимание: по данным S.M.A.R.T. диск неисправен");
  if (!health.reasons.isEmpty()) note += QStringLiteral(" (") + health.reasons.first().trimmed() + QStringLiteral(")");
  return note + QStringLiteral("; очистка может не завершиться.");
}

QString WipeHealthNote(discovery::Session& session) { return WipeHealthNote(ReadSmart(session)); }

}  // namespace bramlex::report
