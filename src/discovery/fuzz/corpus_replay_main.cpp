// Feeds every file of the given folders (or files) through the fuzz entry, so
// that the checked-in corpus runs in the normal test suite.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "discovery/fuzz/probe_buffer_input.h"

int main(int argc, char** argv) {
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
    for (const QString& file : files) {
      QFile f(file);
      if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
        return 1;
      }
      const QByteArray bytes = f.readAll();
      bramlex::discovery::fuzz::RunProbeBufferInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                    static_cast<size_t>(bytes.size()));
      ++inputs;
    }
  }
  std::printf("%d inputs replayed\n", inputs);
  return inputs > 0 ? 0 : 1;
}
