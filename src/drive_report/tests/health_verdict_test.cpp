// The verdict and its reasons, case by case, for ATA and NVMe drives; and the
// decoded values against what smartctl prints for the same blocks.
#include <gtest/gtest.h>

#include <functional>

#include "ata/testing/smart_data.h"
#include "drive_report/decoded_values.h"
#include "drive_report/health_verdict.h"
#include "nvme/testing/nvme_fixtures.h"
#include "platform/nvme_structs.h"

namespace bramlex::report {
namespace {

using ata::testing::SmartData;
using ata::testing::SmartEntry;

struct AtaCase {
  const char* what;
  std::vector<SmartEntry> entries;
  std::vector<std::pair<uint8_t, uint8_t>> thresholds;  // id, threshold
  std::optional<bool> exceeded;
  Verdict verdict;
  const char* reason;  // a reason the verdict must give; nullptr: none beyond RETURN STATUS
};

ata::AtaSmartReadings Readings(const AtaCase& c, std::vector<ata::SmartAttribute>& attributes) {
  ata::AtaSmartReadings readings;
  ata::AtaDataBlock data{};
  size_t at = 2;
  for (const SmartEntry& e : c.entries) {
    const ata::AtaDataBlock one = SmartData({e});
    std::copy_n(one.begin() + 2, 12, data.begin() + static_cast<std::ptrdiff_t>(at));
    at += 12;
  }
  readings.data = data;
  ata::AtaDataBlock thresholds{};
  for (size_t i = 0; i < c.thresholds.size(); ++i) {
    thresholds[2 + i * 12] = c.thresholds[i].first;
    thresholds[3 + i * 12] = c.thresholds[i].second;
  }
  readings.thresholds = thresholds;
  readings.thresholdExceeded = c.exceeded;
  attributes = ata::SmartAttributeTable(data);
  ata::ApplyThresholds(attributes, thresholds);
  return readings;
}

TEST(AtaHealth, EachFindingGivesItsVerdictAndReason) {
  const std::array<uint8_t, 6> zero{}, twelve{12, 0, 0, 0, 0, 0};
  const AtaCase cases[] = {
      {"all well",
       {{5, 100, 100, zero}, {9, 100, 100, {1, 0, 0, 0, 0, 0}}},
       {{5, 36}},
       false,
       Verdict::Good,
       "SMART RETURN STATUS: пороги не превышены"},
      {"the disk says a threshold is exceeded",
       {{5, 100, 100, zero}},
       {{5, 36}},
       true,
       Verdict::Failing,
       "SMART RETURN STATUS: накопитель сообщает о превышении порога"},
      {"a pre-failure attribute at its threshold",
       {{5, 36, 36, zero}},
       {{5, 36}},
       false,
       Verdict::Failing,
       "атрибут 5 (Reallocated sectors count): значение 36 не выше порога (порог 36)"},
      {"at its threshold in the past",
       {{1, 90, 6, zero}},
       {{1, 6}},
       false,
       Verdict::Worn,
       "атрибут 1 (Read error rate): худшее значение 6 было не выше порога (порог 6)"},
      {"a threshold of zero never trips", {{3, 0, 0, zero}}, {{3, 0}}, false, Verdict::Good, nullptr},
      {"reallocated sectors",
       {{5, 100, 100, twelve}},
       {{5, 36}},
       false,
       Verdict::Worn,
       "переназначенные секторы (атрибут 5): 12"},
      {"reported uncorrectable",
       {{187, 100, 100, twelve}},
       {},
       false,
       Verdict::Worn,
       "неисправимые ошибки (атрибут 187): 12"},
      {"command timeouts", {{188, 100, 100, twelve}}, {}, false, Verdict::Worn, "тайм-ауты команд (атрибут 188): 12"},
      {"pending sectors",
       {{197, 100, 100, twelve}},
       {},
       false,
       Verdict::Worn,
       "нестабильные секторы (атрибут 197): 12"},
      {"offline uncorrectable",
       {{198, 100, 100, twelve}},
       {},
       false,
       Verdict::Worn,
       "неисправимые секторы (офлайн) (атрибут 198): 12"},
      {"no RETURN STATUS",
       {{5, 100, 100, zero}},
       {{5, 36}},
       std::nullopt,
       Verdict::Good,
       "SMART RETURN STATUS: накопитель не ответил"},
  };
  for (const AtaCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ata::SmartAttribute> attributes;
    const ata::AtaSmartReadings readings = Readings(c, attributes);
    const HealthVerdict health = AtaHealth(readings, attributes);
    EXPECT_EQ(health.verdict, c.verdict) << health.reasons.join('\n').toStdString();
    if (c.reason != nullptr) {
      EXPECT_TRUE(health.reasons.contains(QString::fromUtf8(c.reason))) << health.reasons.join('\n').toStdString();
    }
  }
}

TEST(AtaHealth, UnknownWhenTheDriveGivesNoData) {
  const HealthVerdict health = AtaHealth(ata::AtaSmartReadings{}, {});
  EXPECT_EQ(health.verdict, Verdict::Unknown);
  ASSERT_EQ(health.reasons.size(), 1);
  const QStringList lines = VerdictLines(health);
  EXPECT_EQ(lines.front(), "Состояние: неизвестно");
  EXPECT_TRUE(lines[1].startsWith("  накопитель не отдает данные SMART"));
  const Json json = VerdictJson(health);
  EXPECT_EQ(json.at("verdict").get<QString>(), "unknown");
  EXPECT_EQ(json.at("reasons").size(), 1u);
}

TEST(NvmeHealth, EachWarningAndCounterGivesItsVerdict) {
  struct Case {
    const char* what;
    std::function<void(platform::NVME_HEALTH_INFO_LOG&)> change;
    Verdict verdict;
    const char* reason;
  };
  const Case cases[] = {
      {"qemu's drive", [](auto&) {}, Verdict::Good, "критических предупреждений нет"},
      {"spare bit", [](auto& l) { l.CriticalWarning = 0x01; }, Verdict::Failing,
       "критическое предупреждение: запасная область ниже порога"},
      {"heat", [](auto& l) { l.CriticalWarning = 0x02; }, Verdict::Worn,
       "критическое предупреждение: температура вне допустимых пределов"},
      {"reliability", [](auto& l) { l.CriticalWarning = 0x04; }, Verdict::Failing,
       "критическое предупреждение: надежность снижена из-за ошибок носителя или внутренних ошибок"},
      {"read only", [](auto& l) { l.CriticalWarning = 0x08; }, Verdict::Failing,
       "критическое предупреждение: носитель переведен в режим только для чтения"},
      {"backup", [](auto& l) { l.CriticalWarning = 0x10; }, Verdict::Failing,
       "критическое предупреждение: отказ резервного питания энергозависимой памяти"},
      {"spare below its threshold without the bit",
       [](auto& l) {
         l.AvailableSpare = 5;
         l.AvailableSpareThreshold = 10;
       },
       Verdict::Failing, "запасная область 5% ниже порога 10%"},
      {"worn out", [](auto& l) { l.PercentageUsed = 100; }, Verdict::Worn, "ресурс израсходован: 100%"},
      {"media errors", [](auto& l) { l.MediaErrors[0] = 3; }, Verdict::Worn, "ошибки носителя и целостности данных: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nvme::NvmeHealthBlock block = nvme::testing::QemuHealth();
    auto log = platform::ReadLayout<platform::NVME_HEALTH_INFO_LOG>(block);
    c.change(log);
    platform::WriteLayout(std::span<uint8_t>(block), log);
    const HealthVerdict health = NvmeHealth(block);
    EXPECT_EQ(health.verdict, c.verdict);
    EXPECT_TRUE(health.reasons.contains(QString::fromUtf8(c.reason))) << health.reasons.join('\n').toStdString();
  }
  EXPECT_EQ(NvmeHealth(std::nullopt).verdict, Verdict::Unknown);
}

TEST(DecodedValues, TemperatureMinimumAndMaximumWhereTheRawValuePacksThem) {
  struct Case {
    const char* what;
    uint8_t id;
    std::array<uint8_t, 6> raw;
    int current;
    std::optional<int> minimum, maximum;
  };
  const Case cases[] = {
      {"qemu: 522125343, 31 (Min/Max 31/31)", 190, {0x1F, 0x00, 0x1F, 0x1F, 0x00, 0x00}, 31, 31, 31},
      {"xx HH xx LL xx TT", 194, {40, 0, 20, 0, 55, 0}, 40, 20, 55},
      {"00 00 00 HH LL TT", 194, {35, 18, 50, 0, 0, 0}, 35, 18, 50},
      {"a bare temperature", 194, {36, 0, 0, 0, 0, 0}, 36, std::nullopt, std::nullopt},
      {"bytes that do not bracket it", 194, {40, 0, 50, 0, 60, 0}, 40, std::nullopt, std::nullopt},
      {"the Part's example: 28 00 0F 00 3C 00", 194, {0x28, 0, 0x0F, 0, 0x3C, 0}, 40, 15, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto table = ata::SmartAttributeTable(SmartData({{c.id, 100, 100, c.raw}}));
    const auto t = AtaTemperature(table);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->current, c.current);
    EXPECT_EQ(t->minimum, c.minimum);
    EXPECT_EQ(t->maximum, c.maximum);
  }
  // 194 wins over 190.
  const auto both =
      ata::SmartAttributeTable(SmartData({{190, 1, 1, {50, 0, 0, 0, 0, 0}}, {194, 1, 1, {33, 0, 0, 0, 0, 0}}}));
  EXPECT_EQ(AtaTemperature(both)->current, 33);
  EXPECT_FALSE(AtaTemperature({}).has_value());
}

TEST(DecodedValues, TextAndJsonFromOneList) {
  const auto table = ata::SmartAttributeTable(SmartData({{9, 100, 100, {0x10, 0x27, 0, 0, 0x11, 0}},
                                                         {12, 100, 100, {7, 0, 0, 0, 0, 0}},
                                                         {194, 100, 100, {0x1F, 0x00, 0x1F, 0x1F, 0x00, 0x00}}}));
  const auto fields = AtaDecodedFields(table);
  EXPECT_EQ(DecodedLines(fields),
            QStringList({"Температура: 31 °C (мин. 31, макс. 31 °C)", "Время работы: 10000 ч.", "Включений: 7",
                         "Переназначенные секторы: не сообщается", "Нестабильные секторы: не сообщается"}));
  const Json json = FieldsJson(fields);
  EXPECT_EQ(json.at("temperature_c").get<int64_t>(), 31);
  EXPECT_EQ(json.at("temperature_max_c").get<int64_t>(), 31);
  EXPECT_EQ(json.at("power_on_hours").get<int64_t>(), 10000);  // the low 32 bits only
  EXPECT_EQ(json.at("power_cycles").get<int64_t>(), 7);
  EXPECT_TRUE(json.at("pending_sectors").is_null());
}

TEST(DecodedValues, NvmeFactsAreWhatSmartctlPrints) {
  // qemu.smartctl-a.txt: Temperature 50 Celsius, Power Cycles 0, Power On Hours 0 ... Available Spare 100%.
  const auto fields = NvmeDecodedFields(nvme::testing::QemuHealth());
  const Json json = FieldsJson(fields);
  const QString smartctl = QString::fromUtf8(nvme::testing::FixtureBytes("qemu.smartctl-a.txt"));
  const auto number = [&](const QString& label) {
    const auto at = smartctl.indexOf(label);
    return smartctl.mid(at + label.size()).simplified().section(QLatin1Char(' '), 0, 0).remove(',').remove('%');
  };
  EXPECT_EQ(QString::number(json.at("temperature_c").get<int64_t>()), number("Temperature:"));
  EXPECT_EQ(QString::number(json.at("power_on_hours").get<int64_t>()), number("Power On Hours:"));
  EXPECT_EQ(QString::number(json.at("power_cycles").get<int64_t>()), number("Power Cycles:"));
  EXPECT_EQ(QString::number(json.at("available_spare").get<int64_t>()), number("Available Spare:"));
  EXPECT_EQ(QString::number(json.at("percentage_used").get<int64_t>()), number("Percentage Used:"));
  EXPECT_EQ(QString::number(json.at("media_errors").get<int64_t>()), number("Media and Data Integrity Errors:"));
}

}  // namespace
}  // namespace bramlex::report
