// bramlex-cli on a loop device of its own (root only): the list, the report of
// a device without ATA pass-through, and the quick and full format runs, whose
// effect is read back from the image file.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <unistd.h>

#include "cli_run.h"

namespace bramlex::cli::testing {
namespace {

constexpr qint64 kImageSize = 64 * 1024 * 1024;
constexpr qint64 kQuickBytes = 10'240'000;

QByteArray Pattern(qint64 size) {
  const QByteArray unit("BRAMLEX-PATTERN\n");
  QByteArray data;
  data.reserve(size);
  while (data.size() < size) data += unit;
  data.truncate(size);
  return data;
}

bool AllZero(const QByteArray& data) {
  return std::all_of(data.begin(), data.end(), [](char c) { return c == 0; });
}

class CliOnLoopDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to attach a loop device";
    QProcess probe;
    probe.start(QStringLiteral("losetup"), {QStringLiteral("--version")});
    if (!probe.waitForFinished() || probe.exitCode() != 0) GTEST_SKIP() << "losetup is not available";
    ASSERT_TRUE(dir_.isValid());
    image_ = dir_.filePath(QStringLiteral("disk.img"));
    QFile file(image_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(Pattern(kImageSize)), kImageSize);
    file.close();
    QProcess losetup;
    losetup.start(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image_});
    losetup.waitForFinished();
    loop_ = QString::fromUtf8(losetup.readAllStandardOutput()).trimmed();
    if (losetup.exitCode() != 0 || !loop_.startsWith(QStringLiteral("/dev/loop"))) {
      GTEST_SKIP() << "no loop device could be attached: " << losetup.readAllStandardError().toStdString();
    }
    env_ = CliEnvironment(dir_.filePath(QStringLiteral("data")));
    env_.insert(QStringLiteral("BRAMLEX_DRIVES"), loop_);
  }
  void TearDown() override {
    if (!loop_.isEmpty()) QProcess::execute(QStringLiteral("losetup"), {QStringLiteral("-d"), loop_});
  }
  CliResult Run(QStringList arguments) {
    arguments << QStringLiteral("--accept-terms");
    return RunCli(arguments, env_);
  }
  QByteArray Image() {
    QFile file(image_);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  QTemporaryDir dir_;
  QString image_;
  QString loop_;
  QProcessEnvironment env_;
};

TEST_F(CliOnLoopDevice, ListsOnlyTheGivenDevice) {
  const CliResult r = Run({QStringLiteral("list")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const QStringList lines = r.OutLines();
  ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("0  "))) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(QStringLiteral("  131072  "))) << lines[1].toStdString();
  EXPECT_EQ(lines[2], QStringLiteral("Найдено дисков: 1"));
}

TEST_F(CliOnLoopDevice, DetailsOfADeviceWithoutAtaSayNotAvailable) {
  const CliResult r = Run({QStringLiteral("details"), QStringLiteral("0")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.endsWith(QStringLiteral("\nСведения для этого устройства недоступны.\n"))) << r.out.toStdString();
  EXPECT_EQ(Image(), Pattern(kImageSize)) << "a report never writes";
}

TEST_F(CliOnLoopDevice, QuickFormatZeroesTheFirstBytesAndLeavesTheRest) {
  const CliResult r = Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--quick"),
                           QStringLiteral("--yes")});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  const QByteArray image = Image();
  ASSERT_EQ(image.size(), kImageSize);
  EXPECT_TRUE(AllZero(image.left(kQuickBytes)));
  EXPECT_EQ(image.mid(kQuickBytes), Pattern(kImageSize).mid(kQuickBytes));
}

TEST_F(CliOnLoopDevice, FullFormatZeroesTheWholeDevice) {
  const CliResult r = Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--yes")});
  ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("   Низкоуровневое форматирование завершено.\n")));
  const QByteArray image = Image();
  ASSERT_EQ(image.size(), kImageSize);
  EXPECT_TRUE(AllZero(image));
}

TEST_F(CliOnLoopDevice, ADriveListWithAnEmptyEntryOrARepeatedDiskIsRefusedAtStartUp) {
  for (const QString& list : {QStringLiteral(":") + loop_, loop_ + QStringLiteral(":"), loop_ + QStringLiteral(":") + loop_}) {
    SCOPED_TRACE(list.toStdString());
    env_.insert(QStringLiteral("BRAMLEX_DRIVES"), list);
    const CliResult r = Run({QStringLiteral("format"), QStringLiteral("0"), QStringLiteral("--quick"),
                             QStringLiteral("--yes")});
    EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("BRAMLEX_DRIVES"))) << r.err.toStdString();
    EXPECT_EQ(Image(), Pattern(kImageSize));
  }
}

}  // namespace
}  // namespace bramlex::cli::testing
