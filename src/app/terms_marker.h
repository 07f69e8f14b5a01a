#pragma once
// The record that the user accepted the terms of use: a one-byte marker file
// per user account and program version in the user's local data folder.

#include <QByteArray>
#include <QString>

namespace bramlex::app {

// The user's local data folder without a trailing separator: $XDG_DATA_HOME
// when it is an absolute path, otherwise ~/.local/share. Empty when neither
// can be had (no home folder).
QString LocalAppDataFolder();

// <LocalAppDataFolder>/bramlex.<version>.agreement; empty when the folder is unknown.
QString AgreementMarkerPath();

// No marker is longer than this; a longer file is read only this far.
inline constexpr int kMarkerReadLimit = 16;

// The content of the file byte for byte, at most kMarkerReadLimit bytes. Empty
// when it is not a regular file (a symbolic link, a FIFO or a device is never
// read) or cannot be opened for reading and writing, which includes a file
// marked read-only (even for the superuser, whom the system would let through).
QByteArray ReadFileBytes(const QString& path);

// Creates the file (and its folders) or empties it, and writes `bytes` with no
// line end added, never through a symbolic link and only into a regular file;
// when root runs for a user, what it creates in their home is theirs. A
// read-only file is left alone. Failures are silent.
void WriteTextFile(const QString& path, const QByteArray& bytes);

// True only when the marker holds exactly the byte "1".
bool TermsAcceptedBefore();

// Writes the marker "1".
void RecordTermsAcceptance();

// The text of the terms window: a heading line and the terms.
QString TermsOfUseText();

}  // namespace bramlex::app
