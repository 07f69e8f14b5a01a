// The NVMe health log in the text and in the JSON come from one field list:
// every row of the table has its member in the JSON with the same value.
#include <gtest/gtest.h>

#include "drive_report/nvme_health_fields.h"
#include "nvme/testing/nvme_fixtures.h"
#include "nvme/wide_number.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

TEST(NvmeHealthFields, EveryRowOfTheTextIsInTheJson) {
  nvme::NvmeHealthBlock block = nvme::testing::QemuHealth();
  auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
  log.EnduranceGroupCriticalWarning = 0x04;
  log.WarningCompositeTemperatureTime = 7;
  log.TemperatureSensor[1] = 300;
  log.ThermalMgmtTemp2TotalTime = 90;
  platform::WriteLayout(std::span<uint8_t>(block), log);

  const std::vector<ReportField> fields = NvmeHealthFields(block);
  const QStringList lines = NvmeHealthLines(block);
  const Json json = NvmeHealthJson(block);
  ASSERT_EQ(lines.size(), 4 + static_cast<qsizetype>(fields.size()));
  EXPECT_EQ(fields.size(), 30u);  // every field of the page
  for (size_t i = 0; i < fields.size(); ++i) {
    const ReportField& field = fields[i];
    SCOPED_TRACE(field.label.toStdString());
    EXPECT_TRUE(lines[4 + static_cast<qsizetype>(i)].startsWith(QStringLiteral(" ") + field.label));
    ASSERT_FALSE(field.json.empty());
    ASSERT_TRUE(json.contains(field.json.front().first.toStdString()));
    const Json& value = json.at(field.json.front().first.toStdString());
    // The JSON holds the number the text shows (or null where the text shows "-").
    const QString text = value.is_null()     ? QStringLiteral("-")
                         : value.is_string() ? value.get<QString>()
                                             : QString::number(value.get<int64_t>());
    if (field.value.startsWith(QStringLiteral("0x"))) {
      EXPECT_EQ(field.value.mid(2).toInt(nullptr, 16), value.get<int64_t>());
    } else {
      EXPECT_EQ(text, field.value);
    }
  }
  EXPECT_EQ(json.at("endurance_group_critical_warning").get<int64_t>(), 4);
  EXPECT_EQ(json.at("warning_temperature_minutes").get<int64_t>(), 7);
  EXPECT_EQ(json.at("temperature_sensor_2_c").get<int64_t>(), 27);
  EXPECT_TRUE(json.at("temperature_sensor_3_c").is_null());
  EXPECT_EQ(json.at("thermal_mgmt_temp2_seconds").get<int64_t>(), 90);
  EXPECT_EQ(json.at("data_read_bytes").get<QString>(),
            nvme::WideNumber::FromLittleEndian(log.DataUnitsRead).Times(kNvmeDataUnitBytes).Decimal());
}

}  // namespace
}  // namespace bramlex::report
