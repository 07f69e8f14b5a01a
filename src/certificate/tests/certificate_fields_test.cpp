// The organisation's fields: the settings file and the command line's KEY=VALUE.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "certificate/certificate_fields.h"

namespace bramlex::certificate {
namespace {

TEST(CertificateFields, SettingsFileLinesAreReadAndMistakesNamed) {
  CertificateFields fields;
  const QStringList errors = ApplyCertificateConfig(fields, QStringLiteral("# Организация\n"
                                                                           "organization = ООО «Ромашка»\n"
                                                                           "\n"
                                                                           "  operator=Иванов И. И.  \n"
                                                                           "asset_tag = INV = 7\n"
                                                                           "colour = blue\n"
                                                                           "location\n"));
  EXPECT_EQ(fields.organization, QStringLiteral("ООО «Ромашка»"));
  EXPECT_EQ(fields.operatorName, QStringLiteral("Иванов И. И."));
  EXPECT_EQ(fields.assetTag, QStringLiteral("INV = 7"));
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("строка 6: неизвестное поле «colour»"))) << errors[0].toStdString();
  EXPECT_EQ(errors[1], QStringLiteral("строка 7: «location»: нужна запись вида ПОЛЕ=ЗНАЧЕНИЕ"));
}

TEST(CertificateFields, EveryKeyHasItsField) {
  CertificateFields fields;
  for (const QString& key : CertificateFieldKeys()) {
    EXPECT_TRUE(ApplyFieldAssignment(fields, key + QStringLiteral("=v:") + key).isEmpty()) << key.toStdString();
  }
  EXPECT_EQ(fields.organization, "v:organization");
  EXPECT_EQ(fields.operatorName, "v:operator");
  EXPECT_EQ(fields.checker, "v:checker");
  EXPECT_EQ(fields.assetTag, "v:asset_tag");
  EXPECT_EQ(fields.customer, "v:customer");
  EXPECT_EQ(fields.location, "v:location");
  EXPECT_EQ(fields.destination, "v:destination");
}

TEST(CertificateFields, LoadsTheFileAtItsPlace) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
  const QString path = CertificateConfigPath(std::nullopt);
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(path, dir.filePath(QStringLiteral("bramlex/certificate.conf")));
  EXPECT_TRUE(LoadCertificateConfig(path).errors.isEmpty());  // no file: nothing to say

  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("bramlex")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("customer = Бухгалтерия\nfoo = 1\n");
  file.close();
  const LoadedFields loaded = LoadCertificateConfig(path);
  EXPECT_EQ(loaded.fields.customer, QStringLiteral("Бухгалтерия"));
  ASSERT_EQ(loaded.errors.size(), 1);
  EXPECT_TRUE(loaded.errors[0].startsWith(path + QStringLiteral(", строка 2"))) << loaded.errors[0].toStdString();
}

}  // namespace
}  // namespace bramlex::certificate
