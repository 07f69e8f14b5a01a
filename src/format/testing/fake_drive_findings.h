#pragma once
// Drive findings as a test gives them (none unless it sets them), with the
// order in which the run asked for them.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "format/drive_findings.h"

namespace bramlex::format::testing {

struct FakeDriveFindings final : DriveFindings {
  std::optional<int64_t> HiddenSectors(discovery::Session& /*session*/) override {
    asked << QStringLiteral("hidden sectors");
    return hiddenSectors;
  }
  std::optional<QString> EraseAdvice(discovery::Session& /*session*/) override {
    asked << QStringLiteral("erase advice");
    return eraseAdvice;
  }

  std::optional<int64_t> hiddenSectors;
  std::optional<QString> eraseAdvice;
  QStringList asked;
};

}  // namespace bramlex::format::testing
