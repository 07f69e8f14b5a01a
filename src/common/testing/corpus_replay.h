#pragma once
// The main of a corpus replay: feeds every file of the given folders (or the
// given files) through a fuzz entry, so that a checked-in corpus runs in the
// normal test suite. Fails when nothing was replayed or a file cannot be read.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bramlex::testing {

using FuzzEntry = void (*)(const uint8_t* data, std::size_t size);

inline int ReplayCorpus(int argc, char** argv, FuzzEntry entry) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    QStringList files;
    const QString path = QString::fromLocal8Bit(argv[i]);
    if (QFileInfo(path).isDir()) {
      QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
      while (it.hasNext()) files << it.next();
    } else {
      files << path;
    }
    files.sort();
    for (const QString& name : files) {
      QFile file(name);
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
        return 1;
      }
      const QByteArray bytes = file.readAll();
      entry(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return inputs > 0 ? 0 : 1;
}

}  // namespace bramlex::testing
