// The PDF of every outcome, read back with pdftotext (poppler-utils): one A4
// page that holds every field of the certificate.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "certificate/certificate_pdf.h"
#include "certificate/ed25519_key.h"
#include "erase/erase_report.h"
#include "report_samples.h"

namespace bramlex::certificate {
namespace {

// What `program` prints on standard output.
QString Output(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The text with every run of blanks made one space, and ligatures ("ﬁ") as their letters.
QString Simplified(const QString& text) {
  return text.normalized(QString::NormalizationForm_KC)
      .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

class CertificatePdf : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()) {
      GTEST_SKIP() << "pdftotext and pdfinfo (poppler-utils) are not installed";
    }
    ASSERT_TRUE(dir_.isValid());
  }
  // The PDF saved for `input`, and its text.
  QString SavedText(const CertificateInput& input, const QString& name, int pages = 1) {
    const QString path = dir_.filePath(name + QStringLiteral(".pdf"));
    bool ok = false;
    const QString line = SaveCertificate(input, path, std::nullopt, &ok);
    EXPECT_TRUE(ok) << line.toStdString();
    EXPECT_EQ(line, QStringLiteral("Сертификат сохранён: ") + path);
    const QString info = Output(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages)))) << info.toStdString();
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))))
        << info.toStdString();
    return Simplified(Output(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                                           QStringLiteral("UTF-8"), path, QStringLiteral("-")}));
  }
  // Page `number` of the PDF `path`: its text, and its picture in grey at a low resolution.
  QString PageText(const QString& path, int number) {
    const QString n = QString::number(number);
    return Simplified(Output(QStringLiteral("pdftotext"),
                             {QStringLiteral("-raw"), QStringLiteral("-f"), n, QStringLiteral("-l"), n,
                              QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")}));
  }
  QByteArray PagePicture(const QString& path, int number) {
    const QString n = QString::number(number);
    const QString prefix = path + QStringLiteral("-page") + n;
    Output(QStringLiteral("pdftoppm"),
           {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-gray"), QStringLiteral("-singlefile"),
            QStringLiteral("-f"), n, QStringLiteral("-l"), n, path, prefix});
    QFile picture(prefix + QStringLiteral(".pgm"));
    EXPECT_TRUE(picture.open(QIODevice::ReadOnly)) << picture.fileName().toStdString();
    return picture.readAll();
  }
  QString Saved(const QByteArray& pdf, const QString& name) {
    const QString path = dir_.filePath(name + QStringLiteral(".pdf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    return path;
  }

  QTemporaryDir dir_;
};

TEST_F(CertificatePdf, EveryOutcomesPageHoldsEveryField) {
  int n = 0;
  for (const testing::Sample& sample : testing::SamplesOfEveryOutcome()) {
    SCOPED_TRACE(sample.name);
    const CertificateInput input = testing::InputFor(sample.json);
    QString error;
    const std::optional<CertificatePage> page = BuildCertificatePage(input, &error);
    ASSERT_TRUE(page) << error.toStdString();
    const QString text = SavedText(input, QStringLiteral("outcome-%1").arg(++n));
    QStringList expected{page->title,
                         page->headline,
                         page->headlineDetail,
                         page->footer,
                         QStringLiteral("Очистку выполнил"),
                         QStringLiteral("Результат проверил"),
                         page->sanitizedBy,
                         page->checkedBy};
    for (const std::vector<CertificateRow>* rows : {&page->authenticity}) {
      for (const CertificateRow& row : *rows) expected << row.label << row.value;
    }
    for (const CertificateSection& section : page->sections) {
      expected << section.title;
      for (const CertificateRow& row : section.rows) expected << row.label << row.value;
    }
    for (const QString& field : expected) {
      EXPECT_TRUE(text.contains(Simplified(field))) << field.toStdString() << "\nin: " << text.toStdString();
    }
    // A failure never carries the words of a success.
    EXPECT_EQ(text.contains(QStringLiteral("ОЧИСТКА ВЫПОЛНЕНА")), sample.success);
  }
}

// A field of 600 characters and more from the settings: the page still shows
// the report's SHA-256, the key and both signature lines, and says what it cut.
TEST_F(CertificatePdf, OverlongFieldsLeaveTheProofAndTheSignatureLinesOnThePage) {
  const testing::Sample sample = testing::SamplesOfEveryOutcome().front();
  CertificateInput input = testing::InputFor(sample.json);
  input.fields.organization = QString(QStringLiteral("Государственное учреждение по хранению ")).repeated(16);
  input.fields.destination = QString(3000, QLatin1Char('x'));
  input.fields.operatorName = QString(QStringLiteral("Иванов Иван Иванович ")).repeated(30);
  const QString text = SavedText(input, QStringLiteral("overlong"));
  const QString sha = QString::fromLatin1(QCryptographicHash::hash(sample.json, QCryptographicHash::Sha256).toHex());
  QStringList groups;
  for (qsizetype i = 0; i < sha.size(); i += 4) groups << sha.mid(i, 4);
  for (const QString& expected :
       {groups.join(QLatin1Char(' ')), input.keyFingerprint, QStringLiteral("Очистку выполнил"),
        QStringLiteral("Результат проверил"), QStringLiteral("Не поместились на странице и сокращены"),
        QStringLiteral("«Организация»"), QStringLiteral("«Дальнейшая судьба носителя»"), QStringLiteral("…")}) {
    EXPECT_TRUE(text.contains(Simplified(expected))) << expected.toStdString() << "\nin: " << text.toStdString();
  }
}

TEST_F(CertificatePdf, EmptyFieldsLeaveBlankLinesAndTheFileIsNeverReplaced) {
  CertificateInput input = testing::InputFor(testing::SamplesOfEveryOutcome().front().json);
  input.fields = {};
  const QString text = SavedText(input, QStringLiteral("blank"));
  EXPECT_TRUE(
      text.contains(QStringLiteral("Организация Исполнитель Проверяющий Инвентарный номер Заказчик Место "
                                   "проведения Дальнейшая судьба носителя")))
      << text.toStdString();
  bool ok = true;
  const QString again = SaveCertificate(input, dir_.filePath(QStringLiteral("blank.pdf")), std::nullopt, &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(again.endsWith(QStringLiteral("такой файл уже есть"))) << again.toStdString();
}

// A run with a speed profile, unwritten sectors and unreadable ones: a second
// page with the graph, its title, axes and legend; the first page drawn
// exactly as without it. Without speed points the certificate stays one page.
TEST_F(CertificatePdf, TheSpeedProfileGetsASecondPageAndLeavesTheFirstAsItWas) {
  if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) GTEST_SKIP() << "pdftoppm is not installed";
  const auto samples = testing::SamplesOfEveryOutcome();
  const auto errors = std::find_if(samples.begin(), samples.end(), [](const testing::Sample& s) {
    return std::string(s.name) == "completed with errors";
  });
  ASSERT_NE(errors, samples.end());
  nlohmann::ordered_json report = nlohmann::ordered_json::parse(errors->json.toStdString());
  const int64_t bytes = report.at("device").at("bytes").get<int64_t>();
  nlohmann::ordered_json profile = nlohmann::ordered_json::array();
  for (const char* phase : {"write", "read_back"}) {
    for (int64_t i = 1; i <= 100; ++i) {
      // Slower towards the disk's end, with a slow stretch at 70 %.
      const double speed = (i >= 68 && i <= 72 ? 20.0 : 180.0 - static_cast<double>(i)) * (phase[0] == 'w' ? 1 : 1.1);
      profile.push_back({{"phase", phase}, {"position", bytes / 100 * i}, {"mb_per_s", speed}});
    }
  }
  report["speed_profile"] = profile;
  report["verify"]["unreadable"] = {{{"first_lba", 1'400'000'000}, {"sectors", 3}, {"error", 23}}};
  CertificateInput input = testing::InputFor(QByteArray::fromStdString(report.dump(2) + "\n"));

  QString error;
  std::optional<CertificatePage> page = BuildCertificatePage(input, &error);
  ASSERT_TRUE(page) << error.toStdString();
  ASSERT_TRUE(page->speedGraph);
  EXPECT_EQ(page->speedGraph->failed.size(), 3) << "two unwritten ranges and one unreadable";
  SavedText(input, QStringLiteral("graph"), 2);
  const QString path = dir_.filePath(QStringLiteral("graph.pdf"));
  const QString second = PageText(path, 2);
  for (const QString& expected : {kSpeedGraphTitle, kSpeedAxisTitle, kPositionAxisTitle, kWritesLegend, kReadBackLegend,
                                  kFailedLegend, QStringLiteral("200 ГБ (20 %)"), QStringLiteral("1000 ГБ (100 %)"),
                                  QStringLiteral("150"), page->reportSha256}) {
    EXPECT_TRUE(second.contains(Simplified(expected))) << expected.toStdString() << "\nin: " << second.toStdString();
  }
  EXPECT_FALSE(second.contains(QStringLiteral("Очистку выполнил"))) << "the signature lines stay on the first page";

  page->speedGraph.reset();
  const QString alone = Saved(certificate::CertificatePdf(*page), QStringLiteral("alone"));
  EXPECT_EQ(PageText(path, 1), PageText(alone, 1));
  EXPECT_EQ(PagePicture(path, 1), PagePicture(alone, 1)) << "the first page is drawn as it was";

  for (const bool emptyProfile : {true, false}) {
    SCOPED_TRACE(emptyProfile);
    nlohmann::ordered_json without = report;
    if (emptyProfile) {
      without["speed_profile"] = nlohmann::ordered_json::array();
    } else {
      without.erase("speed_profile");
    }
    const CertificateInput older = testing::InputFor(QByteArray::fromStdString(without.dump(2) + "\n"));
    EXPECT_FALSE(BuildCertificatePage(older, &error)->speedGraph);
    SavedText(older, emptyProfile ? QStringLiteral("empty-profile") : QStringLiteral("no-profile"), 1);
  }
}

// A drive's own erase whose drive reported its progress: a second page with the
// percent over time; an erase whose command reports none stays one page.
TEST_F(CertificatePdf, ADriveErasesProgressGetsASecondPage) {
  erase::EraseResult result;
  result.outcome = erase::EraseOutcome::Completed;
  result.method = erase::EraseMethod::NvmeSanitizeBlock;
  result.sawInProgress = true;
  result.proof = erase::ProofResult{erase::ProofKind::Uniform, 4144, 0, std::nullopt, 0};
  const CertificateInput without = testing::InputFor(erase::EraseReportJson(testing::SampleDevice(), result));
  QString error;
  EXPECT_FALSE(BuildCertificatePage(without, &error)->progressGraph);
  SavedText(without, QStringLiteral("erase-without-progress"), 1);

  // Two hours, stuck at 40 % for the second half hour.
  for (int minute = 0; minute <= 120; ++minute) {
    const double percent = minute < 30 ? minute * 40.0 / 30 : minute < 60 ? 40.0 : 40.0 + (minute - 60);
    result.driveProgress.Add({minute * 60.0, percent});
  }
  const CertificateInput input = testing::InputFor(erase::EraseReportJson(testing::SampleDevice(), result));
  const std::optional<CertificatePage> page = BuildCertificatePage(input, &error);
  ASSERT_TRUE(page) << error.toStdString();
  ASSERT_TRUE(page->progressGraph);
  EXPECT_EQ(page->progressGraph->points.size(), 121u);
  EXPECT_FALSE(page->speedGraph);
  SavedText(input, QStringLiteral("erase-progress"), 2);
  const QString second = PageText(dir_.filePath(QStringLiteral("erase-progress.pdf")), 2);
  for (const QString& expected : {kProgressGraphTitle, kPercentAxisTitle, kTimeAxisTitle, QStringLiteral("0:30:00"),
                                  QStringLiteral("2:00:00"), QStringLiteral("100"), page->reportSha256}) {
    EXPECT_TRUE(second.contains(Simplified(expected))) << expected.toStdString() << "\nin: " << second.toStdString();
  }
}

TEST(TimeTicks, RoundStepsOfTheClock) {
  EXPECT_EQ(TimeTicks(14), (std::vector<double>{0, 5, 10, 15}));
  EXPECT_EQ(TimeTicks(7200), (std::vector<double>{0, 1800, 3600, 5400, 7200}));
  EXPECT_EQ(TimeTicks(0), (std::vector<double>{0, 1}));
}

}  // namespace
}  // namespace bramlex::certificate
