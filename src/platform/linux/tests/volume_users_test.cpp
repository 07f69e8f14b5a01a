// Who keeps a file system busy, read from a /proc and a /sys of the test's
// making whose links point at files of a real folder: their device is the
// file system asked about.

#include "platform/linux/volume_users.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>
#include <tuple>

namespace bramlex::platform::linuxbackend {
namespace {

class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data_.isValid() && proc_.isValid() && sys_.isValid());
    held_ = data_.filePath("held.txt");
    File(held_, "");
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(data_.path()).constData(), &st), 0);
    dev_ = st.st_dev;
    Link("self/ns/mnt", "mnt:[4026531841]");
    File(proc_.filePath("self/mountinfo"), QStringLiteral("30 1 %1:%2 / /mnt/data rw shared:7 - ext4 /dev/x rw\n"
                                                          "31 30 0:99 / /mnt/data/inner rw - tmpfs tmpfs rw\n")
                                               .arg(major(dev_))
                                               .arg(minor(dev_))
                                               .toLocal8Bit());
  }
  static void File(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  void Link(const QString& relative, const QString& target) {
    const QString path = proc_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
  }
  void Process(const QString& pid, const QByteArray& program) {
    File(proc_.filePath(pid + "/comm"), program + "\n");
    QDir().mkpath(proc_.filePath(pid + "/fd"));
    Link(pid + "/ns/mnt", "mnt:[4026531841]");
    Link(pid + "/cwd", "/dev");  // another file system than the one asked about
    Link(pid + "/root", "/dev");
  }
  QString MapsLine() const {
    return QStringLiteral("7f0000000000-7f0000001000 r--p 00000000 %1:%2 1234 %3\n")
        .arg(major(dev_), 2, 16, QLatin1Char('0'))
        .arg(minor(dev_), 2, 16, QLatin1Char('0'))
        .arg(held_);
  }
  std::vector<VolumeUser> Users() const { return FileSystemUsers(dev_, proc_.path(), sys_.path()); }
  const VolumeUser* UserOf(const std::vector<VolumeUser>& users, uint32_t pid, const QString& name) const {
    for (const VolumeUser& user : users) {
      if (user.processId == pid && user.name == name) return &user;
    }
    return nullptr;
  }

  QTemporaryDir data_, proc_, sys_;
  QString held_;
  dev_t dev_ = 0;
};

TEST_F(FakeProc, OpenFilesFoldersMappingsSwapFilesAndLoopBackingFilesAreUsers) {
  Process("100", "sleep");  // a file open on it
  Link("100/fd/0", held_);
  Process("200", "bash");  // its working folder in it
  QFile::remove(proc_.filePath("200/cwd"));
  Link("200/cwd", data_.path());
  Process("300", "reader");  // a file of it mapped
  File(proc_.filePath("300/maps"), MapsLine().toLocal8Bit());
  Process("400", "idle");  // nothing of it
  Link("400/fd/3", "/dev/null");
  File(proc_.filePath("400/maps"), "7f0000000000-7f0000001000 r--p 00000000 00:00 0 \n");
  File(proc_.filePath("swaps"), ("Filename Type Size Used Priority\n" + held_ + " file 1024 0 -2\n").toLocal8Bit());
  File(sys_.filePath("block/loop7/loop/backing_file"), (held_ + "\n").toLocal8Bit());

  const std::vector<VolumeUser> users = Users();
  for (const auto& [pid, name, use] :
       {std::tuple{100u, "sleep", held_}, std::tuple{200u, "bash", data_.path()}, std::tuple{300u, "reader", held_},
        std::tuple{0u, "swap", held_}, std::tuple{0u, "loop7", held_}}) {
    SCOPED_TRACE(name);
    const VolumeUser* user = UserOf(users, pid, QString::fromLatin1(name));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->use, use);
  }
  EXPECT_EQ(UserOf(users, 400, "idle"), nullptr);
  const VolumeUser* inner = UserOf(users, 0, QString());
  ASSERT_NE(inner, nullptr) << "a file system mounted inside it";
  EXPECT_EQ(inner->use, QStringLiteral("внутри смонтирован /mnt/data/inner"));
}

TEST_F(FakeProc, AMountInAnotherNamespaceIsAUserOnceForThatNamespace) {
  const auto mountinfo = [&](const char* point, const char* propagation) {
    return QStringLiteral("36 25 %1:%2 / %3 rw,relatime %4 - ext4 /dev/x rw\n")
        .arg(major(dev_))
        .arg(minor(dev_))
        .arg(QLatin1String(point), QLatin1String(propagation))
        .toLocal8Bit();
  };
  // 500 and 501 share a namespace with a mount of its own; 700's is a copy that follows ours (a slave).
  for (const auto& [pid, space, table] :
       {std::tuple{"500", "mnt:[4026532999]", mountinfo("/mnt/elsewhere", "shared:1")},
        std::tuple{"501", "mnt:[4026532999]", mountinfo("/mnt/elsewhere", "shared:1")},
        std::tuple{"700", "mnt:[4026533000]", mountinfo("/mnt/data", "master:7")}}) {
    const QString id = QString::fromLatin1(pid);
    Process(id, pid == std::string("700") ? "service" : "unshare");
    QFile::remove(proc_.filePath(id + "/ns/mnt"));
    Link(id + "/ns/mnt", QString::fromLatin1(space));
    File(proc_.filePath(id + "/mountinfo"), table);
  }
  Process("600", "here");  // our namespace: its table is not read
  File(proc_.filePath("600/mountinfo"), mountinfo("/mnt/elsewhere", ""));
  const std::vector<VolumeUser> users = Users();
  const VolumeUser* elsewhere = UserOf(users, 500, "unshare");
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_TRUE(elsewhere->use.endsWith("/mnt/elsewhere"));
  EXPECT_EQ(UserOf(users, 501, "unshare"), nullptr) << "one user per namespace";
  EXPECT_EQ(UserOf(users, 600, "here"), nullptr);
  EXPECT_EQ(UserOf(users, 700, "service"), nullptr) << "a copy that the unmount here takes along";
}

}  // namespace
}  // namespace bramlex::platform::linuxbackend
