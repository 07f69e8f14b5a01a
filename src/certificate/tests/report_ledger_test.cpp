// The ledger beside the reports: each signed report adds a line; a folder
// checked against it names the report taken away, the one added and the one
// changed, and a ledger line changed or removed breaks its chain.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "certificate/report_ledger.h"

namespace bramlex::certificate {
namespace {

class ReportLedger : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Saves a report and records it, as a run does.
  void Save(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_EQ(RecordInLedger(path, bytes, key_, QDateTime::currentDateTime(), std::nullopt), QString());
  }
  QByteArray Ledger() {
    QFile file(dir_.filePath(kLedgerFileName));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void SetLedger(const QByteArray& bytes) {
    QFile file(dir_.filePath(kLedgerFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }

  QTemporaryDir dir_;
  Ed25519Key key_ = *Ed25519Key::Generate();
};

TEST_F(ReportLedger, AFolderAsItWasWrittenHolds) {
  Save("a.json", "{\"n\": 1}\n");
  Save("b.json", "{\"n\": 2}\n");
  Save("c.json", "{\"n\": 3}\n");
  EXPECT_EQ(Ledger().count('\n'), 3);
  const LedgerCheck check = CheckLedger(dir_.path(), key_);
  EXPECT_TRUE(check.Holds()) << check.brokenLines.join('|').toStdString();
  EXPECT_EQ(check.entries, 3);
  EXPECT_EQ(check.reportsChecked, 3);
  // The text reports and the signatures beside them are no JSON reports, nor is an interrupted run's journal.
  QFile(dir_.filePath("a.json.sig")).open(QIODevice::WriteOnly);
  QFile(dir_.filePath("unfinished-WD-1.journal.json")).open(QIODevice::WriteOnly);
  EXPECT_TRUE(CheckLedger(dir_.path(), key_).Holds());
  {
    QFile other(dir_.filePath("unfinished-WD-1.json"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("{}");
  }
  EXPECT_EQ(CheckLedger(dir_.path(), key_).added, QStringList{"unfinished-WD-1.json"});
}

// A run cut off before its end leaves the empty report files it reserved at its start: no report, no claim.
TEST_F(ReportLedger, AnEmptyPlaceLeftByARunCutOffIsNamedButClaimsNothing) {
  Save("a.json", "{\"n\": 1}\n");
  QFile(dir_.filePath("b.json")).open(QIODevice::WriteOnly);
  LedgerCheck check = CheckLedger(dir_.path(), key_);
  EXPECT_TRUE(check.Holds());
  EXPECT_EQ(check.emptyPlaces, QStringList{"b.json"});
  // Emptied after it was entered, a report is changed.
  QFile(dir_.filePath("a.json")).open(QIODevice::WriteOnly | QIODevice::Truncate);
  check = CheckLedger(dir_.path(), key_);
  EXPECT_FALSE(check.Holds());
  EXPECT_EQ(check.changed, QStringList{"a.json"});
}

TEST_F(ReportLedger, NamesTheReportRemovedAddedAndChanged) {
  Save("a.json", "{\"n\": 1}\n");
  Save("b.json", "{\"n\": 2}\n");
  Save("c.json", "{\"n\": 3}\n");
  ASSERT_TRUE(QFile::remove(dir_.filePath("a.json")));
  {
    QFile added(dir_.filePath("d.json"));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("{\"n\": 4}\n");
    QFile changed(dir_.filePath("b.json"));
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    changed.write("{\"n\": 5}\n");
  }
  const LedgerCheck check = CheckLedger(dir_.path(), key_);
  EXPECT_FALSE(check.Holds());
  EXPECT_EQ(check.missing, QStringList{"a.json"});
  EXPECT_EQ(check.added, QStringList{"d.json"});
  EXPECT_EQ(check.changed, QStringList{"b.json"});
  EXPECT_EQ(check.reportsChecked, 1);
  EXPECT_TRUE(check.brokenLines.isEmpty());
}

TEST_F(ReportLedger, AChangedOrRemovedLineBreaksTheChainAndAnotherKeyIsNamed) {
  Save("a.json", "{\"n\": 1}\n");
  Save("b.json", "{\"n\": 2}\n");
  Save("c.json", "{\"n\": 3}\n");
  const QByteArray ledger = Ledger();
  QList<QByteArray> lines = ledger.split('\n');

  // The middle line taken out (with its report, to hide it): the next line's chain breaks.
  SetLedger(lines[0] + '\n' + lines[2] + '\n');
  QFile::rename(dir_.filePath("b.json"), dir_.filePath("b.hidden"));
  LedgerCheck check = CheckLedger(dir_.path(), key_);
  EXPECT_EQ(check.brokenLines.size(), 1);
  EXPECT_TRUE(check.brokenLines.value(0).startsWith("строка 2: цепочка прервана"))
      << check.brokenLines.join('|').toStdString();
  QFile::rename(dir_.filePath("b.hidden"), dir_.filePath("b.json"));

  // A line's hash changed to hide a changed report: its signature no longer fits.
  QByteArray forged = lines[1];
  const qsizetype at = forged.indexOf("\"sha256\":\"") + 10;
  forged[at] = forged[at] == 'a' ? 'b' : 'a';
  SetLedger(lines[0] + '\n' + forged + '\n' + lines[2] + '\n');
  check = CheckLedger(dir_.path(), key_);
  EXPECT_TRUE(check.brokenLines.contains("строка 2: подпись не подходит: запись изменена после подписи"))
      << check.brokenLines.join('|').toStdString();

  // Checked with another machine's key, every line says so.
  SetLedger(ledger);
  check = CheckLedger(dir_.path(), *Ed25519Key::Generate());
  EXPECT_EQ(check.otherKey.size(), 3);
  EXPECT_FALSE(check.Holds());

  QFile::remove(dir_.filePath(kLedgerFileName));
  EXPECT_TRUE(CheckLedger(dir_.path(), key_).problem.contains("файла нет"));
}

}  // namespace
}  // namespace bramlex::certificate
