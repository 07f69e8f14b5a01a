#include "app/windows/station_config_dialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "app/windows/visual_style.h"
#include "common/settings.h"
#include "erase/erase_method.h"

namespace bramlex::app {
namespace {

using station::StationConfigLines;

// Room for this many characters in every field, whatever the font.
constexpr int kFieldCharacters = 24;

QComboBox* Choices(const QString& name, const std::vector<std::pair<QString, QString>>& items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  for (const auto& [value, text] : items) box->addItem(text, value);
  // A long choice is shown whole in the open list, not by widening the form.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(kFieldCharacters);
  box->view()->setMinimumWidth(box->view()->sizeHintForColumn(0));
  return box;
}

QLineEdit* Line(const QString& name, const QString& placeholder, QWidget* parent) {
  auto* line = new QLineEdit(parent);
  line->setObjectName(name);
  line->setPlaceholderText(placeholder);
  line->setMinimumWidth(line->fontMetrics().averageCharWidth() * kFieldCharacters);
  return line;
}

QFormLayout* Form(QWidget* group) {
  auto* form = new QFormLayout(group);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  return form;
}

void Select(QComboBox* box, const QString& value) {
  const int index = box->findData(value);
  if (index >= 0) box->setCurrentIndex(index);
}

QString Value(const StationConfigLines& lines, const QString& key) {
  for (const auto& [k, v] : lines) {
    if (k == key) return v;
  }
  return {};
}

// The labels of the certificate's fields, as the certificate prints them.
const std::map<QString, QString>& FieldLabels() {
  static const std::map<QString, QString> labels = {
      {QStringLiteral("organization"), QStringLiteral("Организация:")},
      {QStringLiteral("operator"), QStringLiteral("Исполнитель:")},
      {QStringLiteral("checker"), QStringLiteral("Проверяющий:")},
      {QStringLiteral("asset_tag"), QStringLiteral("Инвентарный номер:")},
      {QStringLiteral("customer"), QStringLiteral("Заказчик:")},
      {QStringLiteral("location"), QStringLiteral("Место проведения:")},
      {QStringLiteral("destination"), QStringLiteral("Дальнейшая судьба носителя:")},
  };
  return labels;
}

void ProblemBox(QWidget* parent, const QString& name, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
  box.setObjectName(name);
  box.exec();
}

}  // namespace

TFmStationConfig::TFmStationConfig(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FmStationConfig"));
  setWindowTitle(QStringLiteral("Настройка станции стирания - ") + kProductTitle);
  setModal(true);
  QFont f = font();
  UseIconTitleFont(f);
  UseContentFont(f);
  setFont(f);

  auto* disks = new QGroupBox(QStringLiteral("Диски"), this);
  cbStart = Choices(QStringLiteral("cbStart"),
                    {{QStringLiteral("window"), QStringLiteral("окна программы")},
                     {QStringLiteral("station"), QStringLiteral("станция в консоли")}},
                    disks);
  cbDisks = Choices(QStringLiteral("cbDisks"),
                    {{QStringLiteral("internal"), QStringLiteral("внутренние (не USB и не съёмные)")},
                     {QStringLiteral("all"), QStringLiteral("все, кроме загрузочного носителя")},
                     {QStringLiteral("named"), QStringLiteral("только названные")}},
                    disks);
  edNames = Line(QStringLiteral("edNames"), QStringLiteral("serial=..., /dev/disk/by-id/..."), disks);
  edNames->setToolTip(QStringLiteral("Через запятую: serial=СЕРИЙНЫЙ_НОМЕР, /dev/disk/by-id/..., /dev/sdb"));
  edBuses = Line(QStringLiteral("edBuses"), QStringLiteral("любая; например SATA, NVMe"), disks);
  edBuses->setToolTip(QStringLiteral("Через запятую, как в списке дисков: SATA, NVMe, SAS ..."));
  edMinSize = Line(QStringLiteral("edMinSize"), QStringLiteral("без предела; например 1G"), disks);
  edMinSize->setToolTip(QStringLiteral("Байты или с единицей K, M, G, T (по 1000)"));
  edMaxSize = Line(QStringLiteral("edMaxSize"), QStringLiteral("без предела; например 4T"), disks);
  edMaxSize->setToolTip(edMinSize->toolTip());
  auto* disksForm = Form(disks);
  disksForm->addRow(QStringLiteral("При загрузке с флешки:"), cbStart);
  disksForm->addRow(QStringLiteral("Какие диски:"), cbDisks);
  disksForm->addRow(QStringLiteral("Названные диски:"), edNames);
  disksForm->addRow(QStringLiteral("Шины:"), edBuses);
  disksForm->addRow(QStringLiteral("Не меньше:"), edMinSize);
  disksForm->addRow(QStringLiteral("Не больше:"), edMaxSize);

  auto* wipe = new QGroupBox(QStringLiteral("Очистка"), this);
  std::vector<std::pair<QString, QString>> methods = {
      {QStringLiteral("best"), QStringLiteral("best: сильнейшая очистка накопителем, иначе нулями")},
      {erase::kZeroFillKey, QStringLiteral("zero-fill: заполнение нулями всего диска")},
      {QStringLiteral("quick"), QStringLiteral("quick: быстрое заполнение нулями (начало и конец диска)")},
  };
  for (const erase::EraseMethod method : erase::kAllMethods) {
    methods.emplace_back(erase::MethodKey(method),
                         erase::MethodKey(method) + QStringLiteral(": ") + erase::MethodTitle(method));
  }
  cbMethod = Choices(QStringLiteral("cbMethod"), methods, wipe);
  cbVerify = Choices(QStringLiteral("cbVerify"),
                     {{QStringLiteral("default"), QStringLiteral("обычная (чтение после заполнения нулями)")},
                      {QStringLiteral("full"), QStringLiteral("полная, также после очистки накопителем")},
                      {QStringLiteral("none"), QStringLiteral("без проверки")}},
                     wipe);
  chAuto = new QCheckBox(QStringLiteral("Начинать очистку сразу, без вопроса"), wipe);
  chAuto->setObjectName(QStringLiteral("chAuto"));
  chResume = new QCheckBox(QStringLiteral("Продолжать прерванное заполнение нулями того же диска"), wipe);
  chResume->setObjectName(QStringLiteral("chResume"));
  cbEnd = Choices(QStringLiteral("cbEnd"),
                  {{QStringLiteral("wait"), QStringLiteral("итоги на экране до нажатия Enter")},
                   {QStringLiteral("poweroff"), QStringLiteral("выключить компьютер")}},
                  wipe);
  auto* wipeForm = Form(wipe);
  wipeForm->addRow(QStringLiteral("Способ:"), cbMethod);
  wipeForm->addRow(QStringLiteral("Проверка:"), cbVerify);
  wipeForm->addRow(chAuto);
  wipeForm->addRow(chResume);
  wipeForm->addRow(QStringLiteral("По окончании:"), cbEnd);

  auto* reports = new QGroupBox(QStringLiteral("Отчёты"), this);
  edReports = Line(QStringLiteral("edReports"), QStringLiteral("reports"), reports);
  edServer = Line(QStringLiteral("edServer"), QStringLiteral("не отправлять"), reports);
  edServer->setToolTip(QStringLiteral("Также отправлять каждый отчёт: http://, https:// (PUT) или tftp://"));
  seRetries = new QSpinBox(reports);
  seRetries->setObjectName(QStringLiteral("seRetries"));
  seRetries->setRange(0, 100);
  auto* reportsForm = Form(reports);
  edReports->setToolTip(QStringLiteral("Относительно папки, где лежит файл настройки"));
  reportsForm->addRow(QStringLiteral("Папка отчётов:"), edReports);
  reportsForm->addRow(QStringLiteral("Сервер:"), edServer);
  reportsForm->addRow(QStringLiteral("Повторов отправки:"), seRetries);

  auto* fields = new QGroupBox(QStringLiteral("Поля сертификата"), this);
  auto* fieldsForm = Form(fields);
  for (const QString& key : certificate::CertificateFieldKeys()) {
    QLineEdit* line = Line(QStringLiteral("ed_") + key, QString(), fields);
    edFields[key] = line;
    fieldsForm->addRow(FieldLabels().at(key), line);
  }

  btOpen = new QPushButton(QStringLiteral("Открыть…"), this);
  btOpen->setObjectName(QStringLiteral("btOpen"));
  btSave = new QPushButton(QStringLiteral("Сохранить как…"), this);
  btSave->setObjectName(QStringLiteral("btSave"));
  btSave->setDefault(true);
  btClose = new QPushButton(QStringLiteral("Закрыть"), this);
  btClose->setObjectName(QStringLiteral("btClose"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btOpen);
  buttons->addStretch();
  buttons->addWidget(btSave);
  buttons->addWidget(btClose);

  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(disks);
  left->addWidget(wipe);
  left->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(reports);
  right->addWidget(fields);
  right->addStretch();
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(buttons);

  // The names count only when the disks are named ones.
  connect(cbDisks, &QComboBox::currentIndexChanged, this,
          [this] { edNames->setEnabled(cbDisks->currentData().toString() == QLatin1String("named")); });
  askSavePath = [this] {
    return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить настройку станции"),
                                        QDir(folder_).filePath(QStringLiteral("station.conf")),
                                        QStringLiteral("Настройка станции (*.conf)"));
  };
  askOpenPath = [this] {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Открыть настройку станции"), folder_,
                                        QStringLiteral("Настройка станции (*.conf)"));
  };
  connect(btSave, &QPushButton::clicked, this, [this] {
    const QString path = askSavePath();
    if (!path.isEmpty()) SaveTo(path);
  });
  connect(btOpen, &QPushButton::clicked, this, [this] {
    const QString path = askOpenPath();
    if (!path.isEmpty()) OpenFile(path);
  });
  connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

  folder_ = QDir::homePath();
  ShowConfig(station::ParseStationConfig(QString(), folder_).config, folder_);
}

void TFmStationConfig::ShowConfig(const station::StationConfig& config, const QString& folder) {
  const StationConfigLines lines = station::StationConfigValues(config, folder);
  Select(cbStart, Value(lines, QStringLiteral("start")));
  const QString disks = Value(lines, QStringLiteral("disks"));
  const bool named = config.scope == station::DiskScope::Named;
  Select(cbDisks, named ? QStringLiteral("named") : disks);
  edNames->setText(named ? disks : QString());
  edNames->setEnabled(named);
  edBuses->setText(Value(lines, QStringLiteral("bus")));
  edMinSize->setText(Value(lines, QStringLiteral("min_size")));
  edMaxSize->setText(Value(lines, QStringLiteral("max_size")));
  Select(cbMethod, Value(lines, QStringLiteral("method")));
  Select(cbVerify, Value(lines, QStringLiteral("verify")));
  chAuto->setChecked(config.autoStart);
  chResume->setChecked(config.resume);
  Select(cbEnd, Value(lines, QStringLiteral("end")));
  edReports->setText(Value(lines, QStringLiteral("reports")));
  edServer->setText(config.server);
  seRetries->setValue(config.serverRetries);
  for (const auto& [key, line] : edFields) line->setText(Value(lines, key));
}

StationConfigLines TFmStationConfig::FormValues() const {
  const QString scope = cbDisks->currentData().toString();
  StationConfigLines lines = {
      {QStringLiteral("start"), cbStart->currentData().toString()},
      {QStringLiteral("disks"), scope == QLatin1String("named") ? edNames->text().trimmed() : scope},
      {QStringLiteral("bus"), edBuses->text().trimmed()},
      {QStringLiteral("min_size"), edMinSize->text().trimmed()},
      {QStringLiteral("max_size"), edMaxSize->text().trimmed()},
      {QStringLiteral("method"), cbMethod->currentData().toString()},
      {QStringLiteral("verify"), cbVerify->currentData().toString()},
      {QStringLiteral("auto"), chAuto->isChecked() ? QStringLiteral("yes") : QStringLiteral("no")},
      {QStringLiteral("end"), cbEnd->currentData().toString()},
      {QStringLiteral("reports"), edReports->text().trimmed()},
      {QStringLiteral("resume"), chResume->isChecked() ? QStringLiteral("yes") : QStringLiteral("no")},
      {QStringLiteral("server"), edServer->text().trimmed()},
      {QStringLiteral("server_retries"), QString::number(seRetries->value())},
  };
  for (const QString& key : certificate::CertificateFieldKeys()) {
    lines.emplace_back(key, edFields.at(key)->text().trimmed());
  }
  return lines;
}

bool TFmStationConfig::OpenFile(const QString& path) {
  const station::LoadedStationConfig loaded = station::LoadStationConfig(path);
  if (!loaded.errors.isEmpty()) {
    ProblemBox(this, QStringLiteral("StationConfigOpenBox"), QStringLiteral("Настройка не открыта"),
               QStringLiteral("Станция не примет этот файл:\n") + loaded.errors.join(QLatin1Char('\n')));
    return false;
  }
  folder_ = QFileInfo(path).absolutePath();
  ShowConfig(loaded.config, folder_);
  return true;
}

bool TFmStationConfig::SaveTo(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  const QString text = station::StationConfigText(FormValues());
  // The station's own reader decides, as it will when the station starts.
  const station::LoadedStationConfig loaded = station::ParseStationConfig(text, folder);
  // Named disks without a name would be read as the internal ones.
  if (cbDisks->currentData().toString() == QLatin1String("named") &&
      (loaded.config.scope != station::DiskScope::Named || loaded.config.names.isEmpty())) {
    ProblemBox(this, QStringLiteral("StationConfigErrorBox"), QStringLiteral("Настройка не сохранена"),
               QStringLiteral("Не названо ни одного диска."));
    return false;
  }
  if (!loaded.errors.isEmpty()) {
    ProblemBox(this, QStringLiteral("StationConfigErrorBox"), QStringLiteral("Настройка не сохранена"),
               QStringLiteral("Станция не примет такую настройку:\n") + loaded.errors.join(QLatin1Char('\n')));
    return false;
  }
  if (const QString error = station::SaveStationConfig(path, text); !error.isEmpty()) {
    ProblemBox(this, QStringLiteral("StationConfigErrorBox"), QStringLiteral("Настройка не сохранена"), error);
    return false;
  }
  folder_ = folder;
  return true;
}

}  // namespace bramlex::app
