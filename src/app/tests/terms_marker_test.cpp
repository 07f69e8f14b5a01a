#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app/terms_marker.h"

namespace bramlex::app {
namespace {

// Each test gets its own data folder.
class TermsMarkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedXdg_ = qgetenv("XDG_DATA_HOME");
    savedHome_ = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", dir_.path().toLocal8Bit());
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", savedXdg_);
    qputenv("HOME", savedHome_);
  }
  QString Marker() const { return dir_.path() + QStringLiteral("/bramlex.4.40.agreement"); }
  void WriteMarker(const QByteArray& bytes) {
    QFile f(Marker());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray MarkerBytes() const {
    QFile f(Marker());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }

  QTemporaryDir dir_;
  QByteArray savedXdg_, savedHome_;
};

TEST_F(TermsMarkerTest, MarkerPathFollowsTheDataFolderSetting) {
  EXPECT_EQ(AgreementMarkerPath(), Marker());

  // A relative XDG_DATA_HOME is not a valid setting: the home folder's default applies.
  qputenv("XDG_DATA_HOME", "relative/share");
  qputenv("HOME", "/home/someone");
  EXPECT_EQ(AgreementMarkerPath(), QStringLiteral("/home/someone/.local/share/bramlex.4.40.agreement"));
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(LocalAppDataFolder(), QStringLiteral("/home/someone/.local/share"));
  qunsetenv("HOME");
  EXPECT_EQ(AgreementMarkerPath(), QString());
  EXPECT_FALSE(TermsAcceptedBefore());
}

TEST_F(TermsMarkerTest, OnlyTheSingleByteOneCountsAsAccepted) {
  EXPECT_FALSE(TermsAcceptedBefore());  // no file
  const struct {
    QByteArray content;
    bool accepted;
  } cases[] = {{"1", true},  {"1\n", false}, {" 1", false},    {"", false},
               {"0", false}, {"11", false},  {"1\r\n", false}, {QByteArray("1\0", 2), false}};
  for (const auto& c : cases) {
    WriteMarker(c.content);
    EXPECT_EQ(TermsAcceptedBefore(), c.accepted) << c.content.toHex().toStdString();
  }
}

TEST_F(TermsMarkerTest, AcceptanceWritesExactlyOneByteAndCreatesTheFolder) {
  WriteMarker("garbage that is longer");
  RecordTermsAcceptance();
  EXPECT_EQ(MarkerBytes(), QByteArray("1"));
  EXPECT_TRUE(TermsAcceptedBefore());

  const QString nested = dir_.path() + QStringLiteral("/not/yet/there");
  qputenv("XDG_DATA_HOME", nested.toLocal8Bit());
  RecordTermsAcceptance();
  EXPECT_TRUE(TermsAcceptedBefore());
}

TEST_F(TermsMarkerTest, AReadOnlyMarkerIsNeitherReadNorRewritten) {
  WriteMarker("1");
  ASSERT_TRUE(QFile::setPermissions(Marker(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  EXPECT_EQ(ReadFileBytes(Marker()), QByteArray());
  EXPECT_FALSE(TermsAcceptedBefore());

  ASSERT_TRUE(QFile::setPermissions(Marker(), QFileDevice::ReadOwner));
  WriteTextFile(Marker(), "0");
  RecordTermsAcceptance();
  QFile::setPermissions(Marker(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  EXPECT_EQ(MarkerBytes(), QByteArray("1"));  // untouched by both writes
}

TEST_F(TermsMarkerTest, ReadFileBytesReadsAFewBytesAtMost) {
  QByteArray big;
  for (int i = 0; i < 1000; ++i) big.append(static_cast<char>(i % 251));
  WriteMarker(big);
  EXPECT_EQ(ReadFileBytes(Marker()), big.left(kMarkerReadLimit));
  EXPECT_EQ(ReadFileBytes(dir_.path() + QStringLiteral("/missing")), QByteArray());
  EXPECT_FALSE(QFile::exists(dir_.path() + QStringLiteral("/missing")));  // reading never creates it
}

// A planted link, a FIFO or a device in the marker's place is neither read
// (no hang, no endless read) nor written through.
TEST_F(TermsMarkerTest, OnlyARegularFileIsReadOrWritten) {
  QFile target(dir_.path() + QStringLiteral("/target"));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write("1");
  target.close();

  ASSERT_TRUE(QFile::link(target.fileName(), Marker()));
  EXPECT_FALSE(TermsAcceptedBefore());
  RecordTermsAcceptance();
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), QByteArray("1"));
  target.close();
  ASSERT_TRUE(QFile::remove(Marker()));

  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Marker()));
  EXPECT_FALSE(TermsAcceptedBefore());
  RecordTermsAcceptance();
  ASSERT_TRUE(QFile::remove(Marker()));

  ASSERT_EQ(mkfifo(Marker().toLocal8Bit().constData(), 0600), 0);
  EXPECT_FALSE(TermsAcceptedBefore());
  RecordTermsAcceptance();  // would block on a FIFO without a reader
  EXPECT_FALSE(TermsAcceptedBefore());
  ASSERT_TRUE(QFile::remove(Marker()));

  // A symbolic link on the way to the folder is not followed when writing.
  const QString elsewhere = dir_.path() + QStringLiteral("/elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, dir_.path() + QStringLiteral("/linked")));
  qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/linked")).toLocal8Bit());
  RecordTermsAcceptance();
  EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/bramlex.4.40.agreement")));
}

TEST_F(TermsMarkerTest, ADeviceNodeIsNotAMarker) {
  if (geteuid() != 0) GTEST_SKIP() << "creating a device node needs root";
  ASSERT_EQ(mknod(Marker().toLocal8Bit().constData(), S_IFCHR | 0600, makedev(1, 5)), 0);  // like /dev/zero
  EXPECT_FALSE(TermsAcceptedBefore());
  RecordTermsAcceptance();
  EXPECT_FALSE(TermsAcceptedBefore());
}

TEST_F(TermsMarkerTest, AnotherVersionsMarkerDoesNotCount) {
  QFile other(dir_.path() + QStringLiteral("/bramlex.4.30.agreement"));
  ASSERT_TRUE(other.open(QIODevice::WriteOnly));
  other.write("1");
  other.close();
  EXPECT_FALSE(TermsAcceptedBefore());
}

TEST(TermsOfUseText, SaysTheDataIsDestroyedWithoutWarrantyAndTheUserChoosesTheDisk) {
  const QString text = TermsOfUseText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("УСЛОВИЯ ИСПОЛЬЗОВАНИЯ ПРОГРАММЫ Bramlex 4.40\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("безвозвратно уничтожает все данные")));
  EXPECT_TRUE(text.contains(QStringLiteral("без каких-либо гарантий")));
  EXPECT_TRUE(text.contains(QStringLiteral("Вы сами отвечаете за выбор диска")));
}

}  // namespace
}  // namespace bramlex::app
