#pragma once
// A sysfs tree of a machine of the test's making, for the logic that reads
// /sys: disks, loop devices, partitions and their files, under a temporary folder.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace bramlex::platform::linuxbackend::testing {

// A sysfs tree of a machine of the test's making.
class FakeSysfs {
 public:
  QString Root() const { return dir_.path(); }

  void File(const QString& relative, const QByteArray& content) {
    const QString path = Root() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
  }

  void Link(const QString& relative, const QString& target) {
    const QString path = Root() + "/" + relative;
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_TRUE(QFile::link(target, path)) << path.toStdString();
  }

  // A whole disk: block/<name> with its number, and <device> (relative to the
  // root) as its device directory when given.
  void Disk(const QString& name, int maj, int min, const QString& device = {}) {
    File("block/" + name + "/dev", QByteArray::number(maj) + ":" + QByteArray::number(min) + "\n");
    File("block/" + name + "/removable", "0\n");
    File("block/" + name + "/queue/max_hw_sectors_kb", "32767\n");
    Link("class/block/" + name, Root() + "/block/" + name);
    Link(QStringLiteral("dev/block/%1:%2").arg(maj).arg(min), Root() + "/block/" + name);
    if (!device.isEmpty()) {
      QDir().mkpath(Root() + "/" + device);
      Link("block/" + name + "/device", Root() + "/" + device);
    }
  }

  // A bound loop device over an image file of the tree.
  void Loop(const QString& name, int min) {
    Disk(name, 7, min);
    File("images/" + name + ".img", "");
    File("block/" + name + "/loop/backing_file", (Root() + "/images/" + name + ".img\n").toLocal8Bit());
  }

  void Partition(const QString& disk, const QString& name, int number, int maj, int min, qint64 start, qint64 size) {
    const QString base = "block/" + disk + "/" + name + "/";
    File(base + "partition", QByteArray::number(number) + "\n");
    File(base + "start", QByteArray::number(start) + "\n");
    File(base + "size", QByteArray::number(size) + "\n");
    File(base + "dev", QByteArray::number(maj) + ":" + QByteArray::number(min) + "\n");
    Link("class/block/" + name, Root() + "/" + base);
    Link(QStringLiteral("dev/block/%1:%2").arg(maj).arg(min), Root() + "/" + base);
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace bramlex::platform::linuxbackend::testing
