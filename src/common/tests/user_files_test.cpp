#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/user_files.h"

namespace bramlex {
namespace {

QByteArray Content(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

struct stat Info(const QString& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.toLocal8Bit().constData(), &info), 0) << path.toStdString();
  return info;
}

class UserFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }
  QTemporaryDir dir_;
};

TEST_F(UserFilesTest, CreatesFoldersAndANewFileButNeverReplacesOne) {
  const QString report = Path(QStringLiteral("state/bramlex/reports/one.json"));
  ASSERT_TRUE(CreateUserFile(report, "{}", std::nullopt));
  EXPECT_EQ(Content(report), QByteArray("{}"));
  EXPECT_EQ(Info(report).st_mode & 0777, 0600u);
  EXPECT_EQ(Info(Path(QStringLiteral("state/bramlex"))).st_mode & 0777, 0700u);

  EXPECT_FALSE(CreateUserFile(report, "other", std::nullopt));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Content(report), QByteArray("{}"));
  EXPECT_FALSE(CreateUserFile(QStringLiteral("relative/file"), "x", std::nullopt));
}

TEST_F(UserFilesTest, NoSymbolicLinkIsFollowedWhenCreating) {
  const QString victim = Path(QStringLiteral("victim"));
  QFile file(victim);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep");
  file.close();

  // A link (dangling or not) in the file's place.
  ASSERT_TRUE(QFile::link(victim, Path(QStringLiteral("planted"))));
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("nowhere")), Path(QStringLiteral("dangling"))));
  EXPECT_FALSE(CreateUserFile(Path(QStringLiteral("planted")), "x", std::nullopt));
  EXPECT_FALSE(ReplaceUserFile(Path(QStringLiteral("planted")), "x", std::nullopt));
  EXPECT_FALSE(CreateUserFile(Path(QStringLiteral("dangling")), "x", std::nullopt));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("nowhere"))));
  EXPECT_EQ(Content(victim), QByteArray("keep"));

  // A link on the way to the folder.
  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("real"))));
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("real")), Path(QStringLiteral("via"))));
  EXPECT_FALSE(CreateUserFile(Path(QStringLiteral("via/sub/file")), "x", std::nullopt));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("real/sub"))));
}

TEST_F(UserFilesTest, ReplacesOnlyAPlainWritableFile) {
  const QString marker = Path(QStringLiteral("marker"));
  ASSERT_TRUE(ReplaceUserFile(marker, "first and longer", std::nullopt));
  ASSERT_TRUE(ReplaceUserFile(marker, "1", std::nullopt));
  EXPECT_EQ(Content(marker), QByteArray("1"));
  EXPECT_EQ(ReadSmallUserFile(marker, 4), QByteArray("1"));

  // A second name for the file (a hard link) could make it someone else's.
  ASSERT_EQ(link(marker.toLocal8Bit().constData(), Path(QStringLiteral("alias")).toLocal8Bit().constData()), 0);
  EXPECT_FALSE(ReplaceUserFile(marker, "2", std::nullopt));
  EXPECT_EQ(Content(marker), QByteArray("1"));
  ASSERT_TRUE(QFile::remove(Path(QStringLiteral("alias"))));

  ASSERT_TRUE(QFile::setPermissions(marker, QFileDevice::ReadOwner));
  EXPECT_FALSE(ReplaceUserFile(marker, "2", std::nullopt));
  EXPECT_EQ(ReadSmallUserFile(marker, 4), std::nullopt);
  ASSERT_TRUE(QFile::setPermissions(marker, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  EXPECT_EQ(Content(marker), QByteArray("1"));

  ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("folder"))));
  EXPECT_FALSE(ReplaceUserFile(Path(QStringLiteral("folder")), "x", std::nullopt));
  EXPECT_EQ(ReadSmallUserFile(Path(QStringLiteral("folder")), 4), std::nullopt);
}

// Root acting for a user: what is created inside their home is theirs, what
// lies outside it stays root's, and the home folder itself is left as it is.
TEST_F(UserFilesTest, CreatedInTheInvokingUsersHomeBelongsToThem) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  const QString home = Path(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local")));
  const InvokingUser user{4242, 4343, home};

  const QString report = home + QStringLiteral("/.local/state/bramlex/reports/run.json");
  ASSERT_TRUE(CreateUserFile(report, "{}", user));
  for (const QString& created : {home + QStringLiteral("/.local/state"), home + QStringLiteral("/.local/state/bramlex"),
                                 home + QStringLiteral("/.local/state/bramlex/reports"), report}) {
    EXPECT_EQ(Info(created).st_uid, 4242u) << created.toStdString();
    EXPECT_EQ(Info(created).st_gid, 4343u) << created.toStdString();
  }
  EXPECT_EQ(Info(home + QStringLiteral("/.local")).st_uid, 0u);  // there before
  EXPECT_EQ(Info(home).st_uid, 0u);

  const QString marker = home + QStringLiteral("/.local/share/marker");
  ASSERT_TRUE(ReplaceUserFile(marker, "1", user));
  EXPECT_EQ(Info(marker).st_uid, 4242u);
  EXPECT_EQ(Info(home + QStringLiteral("/.local/share")).st_uid, 4242u);

  const QString outside = Path(QStringLiteral("elsewhere/run.json"));
  ASSERT_TRUE(CreateUserFile(outside, "{}", user));
  EXPECT_EQ(Info(outside).st_uid, 0u);
  EXPECT_EQ(Info(Path(QStringLiteral("elsewhere"))).st_uid, 0u);

  // A link the user planted in their home is not followed by root either.
  ASSERT_TRUE(QFile::link(Path(QStringLiteral("elsewhere")), home + QStringLiteral("/.local/state/bramlex/trap")));
  EXPECT_FALSE(CreateUserFile(home + QStringLiteral("/.local/state/bramlex/trap/x.json"), "{}", user));
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("elsewhere/x.json"))));
}

TEST(InvokingUserFromEnvironment, NamesTheSudoOrPkexecUserOnlyForRoot) {
  const QByteArray savedSudo = qgetenv("SUDO_UID"), savedGid = qgetenv("SUDO_GID"), savedPkexec = qgetenv("PKEXEC_UID");
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' on this machine";
  const uid_t nobodyUid = nobody->pw_uid;
  const QString nobodyHome = QString::fromLocal8Bit(nobody->pw_dir);

  qunsetenv("SUDO_UID");
  qunsetenv("SUDO_GID");
  qunsetenv("PKEXEC_UID");
  EXPECT_EQ(InvokingUserFromEnvironment(), std::nullopt);

  qputenv("PKEXEC_UID", QByteArray::number(nobodyUid));
  const auto byPkexec = InvokingUserFromEnvironment();
  qputenv("SUDO_UID", "0");  // root acting for root: nobody else
  const auto forRoot = InvokingUserFromEnvironment();
  qputenv("SUDO_UID", QByteArray::number(nobodyUid));
  qputenv("SUDO_GID", "777");
  const auto bySudo = InvokingUserFromEnvironment();

  qputenv("SUDO_UID", savedSudo);
  qputenv("SUDO_GID", savedGid);
  qputenv("PKEXEC_UID", savedPkexec);
  if (savedSudo.isNull()) qunsetenv("SUDO_UID");
  if (savedGid.isNull()) qunsetenv("SUDO_GID");
  if (savedPkexec.isNull()) qunsetenv("PKEXEC_UID");

  if (geteuid() != 0) {
    EXPECT_EQ(bySudo, std::nullopt);
    return;
  }
  ASSERT_TRUE(byPkexec.has_value());
  EXPECT_EQ(byPkexec->uid, nobodyUid);
  EXPECT_EQ(byPkexec->home, QDir::cleanPath(nobodyHome));
  EXPECT_EQ(forRoot, std::nullopt);
  ASSERT_TRUE(bySudo.has_value());
  EXPECT_EQ(bySudo->uid, nobodyUid);
  EXPECT_EQ(bySudo->gid, 777u);
}

}  // namespace
}  // namespace bramlex
