/*
 * Builds the Preferences window's widgets and turns them into a HandOffForm and back. form() reads
 * the radio group, the client box and the fields into a form; setForm() fills them from one. Test
 * and Save emit testRequested or saveRequested carrying form() as it is at the click, and the
 * answers come back through showTestResult, showSaveResult and setTesting. The remote client's
 * group is enabled only while the remote button is checked, and updateEnabled() keeps it that way
 * after each toggle and each setForm().
 */
#include "ui/preferences_window.h"

#include "ui/controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwell::ui {

namespace {

// Ids of the two radio buttons in where_. form() and setForm() map the checked id to a target, so
// they must match the ids given to addButton below.
constexpr int kDesktopId = 0;
constexpr int kRemoteId = 1;

// A named line edit with an accessible name for screen readers; the name is passed in as UTF-8
// text.
QLineEdit *lineEdit(const char *name, const char *accessibleName)
{
    auto *box = named(new QLineEdit, name);
    box->setAccessibleName(QString::fromUtf8(accessibleName));
    return box;
}

} // namespace

// Every child is made in the initialiser list and placed by the layouts below. where_ is given
// this window as its parent at once, since a button group is not a widget and no layout takes it.
PreferencesWindow::PreferencesWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), where_(new QButtonGroup(this)),
      clientBox_(named(new QComboBox, "clientKind")), addressBox_(lineEdit("clientAddress", "Address")),
      userBox_(lineEdit("clientUser", "User name")), passwordBox_(lineEdit("clientPassword", "Password")),
      savePathBox_(lineEdit("clientSavePath", "Save folder")),
      categoryBox_(lineEdit("clientCategory", "Category or label")),
      pausedBox_(named(new QCheckBox(QStringLiteral("Add &paused")), "clientPaused")),
      testButton_(named(new QPushButton(QStringLiteral("&Test")), "clientTest")),
      saveButton_(named(new QPushButton(QStringLiteral("&Save")), "preferencesSave")),
      testResult_(named(new QLabel, "clientTestResult")),
      saveResult_(named(new QLabel, "preferencesSaveResult")),
      remoteGroup_(named(new QGroupBox(QStringLiteral("BitTorrent client")), "remoteClient"))
{
    setWindowTitle(QStringLiteral("Preferences"));
    // Wide enough for an address and a test result on a line or two.
    setMinimumWidth(520);
    // Closing deletes the window, so any pointer to it kept elsewhere has to be one that clears
    // itself, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *desktop = named(new QRadioButton(QStringLiteral("the &desktop's application for .torrent files")),
                          "handOffDesktop");
    auto *remote = named(new QRadioButton(QStringLiteral("a BitTorrent client by its &remote interface")),
                         "handOffRemote");
    where_->addButton(desktop, kDesktopId);
    where_->addButton(remote, kRemoteId);
    // Desktop is the start state until setForm() says otherwise. updateEnabled() at the end of the
    // constructor then leaves the remote group disabled.
    desktop->setChecked(true);

    // Each item carries its Target as an int in its data. form() casts it back and setForm() looks
    // it up with findData. Desktop is never an item, since the radio buttons choose it.
    clientBox_->addItem(QStringLiteral("Transmission"), static_cast<int>(HandOffForm::Target::Transmission));
    clientBox_->addItem(QStringLiteral("qBittorrent"), static_cast<int>(HandOffForm::Target::QBittorrent));
    clientBox_->setAccessibleName(QStringLiteral("Client"));
    addressBox_->setPlaceholderText(QStringLiteral("https://nas.local:9091"));
    // Echo is hidden. The box only ever holds a newly typed password, because setForm() clears it.
    passwordBox_->setEchoMode(QLineEdit::Password);
    savePathBox_->setPlaceholderText(QStringLiteral("the client's own"));
    categoryBox_->setPlaceholderText(QStringLiteral("none"));
    // Both result labels wrap long messages and can be selected with the mouse, so an error can be
    // copied but not edited.
    for (QLabel *result : {testResult_, saveResult_}) {
        result->setWordWrap(true);
        result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    testResult_->setAccessibleDescription(QStringLiteral("What the test found"));
    saveResult_->setAccessibleDescription(QStringLiteral("What saving did"));

    auto *fields = new QFormLayout;
    // Each caption's mnemonic, such as Alt+A for "&Address:", moves focus to its buddy field.
    const auto row = [fields](const QString &caption, QWidget *field) {
        auto *label = new QLabel(caption);
        label->setBuddy(field);
        fields->addRow(label, field);
    };
    row(QStringLiteral("&Client:"), clientBox_);
    row(QStringLiteral("&Address:"), addressBox_);
    row(QStringLiteral("&User name:"), userBox_);
    row(QStringLiteral("Pass&word:"), passwordBox_);
    row(QStringLiteral("Save &folder:"), savePathBox_);
    row(QStringLiteral("Cate&gory or label:"), categoryBox_);
    // The checkbox carries its own caption, so its row's label is empty.
    fields->addRow(QString(), pausedBox_);
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(testButton_);
    // Stretch 1 gives the result label all the width the button leaves.
    testRow->addWidget(testResult_, 1);
    fields->addRow(testRow);
    remoteGroup_->setLayout(fields);

    auto *buttons = new QDialogButtonBox;
    // Only each button's clicked signal is connected, so the box's own accepted and rejected
    // signals lead nowhere.
    buttons->addButton(saveButton_, QDialogButtonBox::AcceptRole);
    auto *close = named(buttons->addButton(QDialogButtonBox::Close), "preferencesClose");

    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(QStringLiteral("Send fetched torrents to:"));
    layout->addWidget(heading);
    layout->addWidget(desktop);
    layout->addWidget(remote);
    layout->addWidget(remoteGroup_);
    layout->addWidget(saveResult_);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // idToggled fires for the button turned off as well as the one turned on. updateEnabled()
    // therefore runs twice per change, with the same result both times.
    connect(where_, &QButtonGroup::idToggled, this, [this] { updateEnabled(); });
    // The old result is cleared before the request goes out, so any answer shown afterwards
    // belongs to this test.
    connect(testButton_, &QPushButton::clicked, this, [this] {
        showTestResult({}, true);
        emit testRequested(form());
    });
    // This window stores nothing itself; Save only hands the form as it stands to whoever listens.
    connect(saveButton_, &QPushButton::clicked, this, [this] { emit saveRequested(form()); });
    // Closing through QWidget::close triggers WA_DeleteOnClose, so the window is deleted.
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    updateEnabled();
}

// The target stays Desktop unless the remote button is checked. The other fields are copied either
// way, so a desktop form still carries the remote settings. Only the address is trimmed: "
// host:9091 " becomes "host:9091", while the user name, password and paths keep their spaces.
HandOffForm PreferencesWindow::form() const
{
    HandOffForm out;
    if (where_->checkedId() == kRemoteId)
        out.target = static_cast<HandOffForm::Target>(clientBox_->currentData().toInt());
    out.address = addressBox_->text().trimmed();
    out.user = userBox_->text();
    out.password = passwordBox_->text();
    out.savePath = savePathBox_->text();
    out.category = categoryBox_->text();
    out.paused = pausedBox_->isChecked();
    return out;
}

void PreferencesWindow::setForm(const HandOffForm &form, bool passwordKept)
{
    // A Desktop target checks the desktop button and leaves the client box on whatever item it
    // had.
    where_->button(form.target == HandOffForm::Target::Desktop ? kDesktopId : kRemoteId)->setChecked(true);
    if (form.target != HandOffForm::Target::Desktop)
        clientBox_->setCurrentIndex(clientBox_->findData(static_cast<int>(form.target)));
    addressBox_->setText(form.address);
    userBox_->setText(form.user);
    // A kept password is never loaded back. The box empties and only the placeholder says one is
    // kept, so an empty box at Save means "keep it".
    passwordBox_->clear();
    passwordBox_->setPlaceholderText(passwordKept ? QStringLiteral("kept; type to change it") : QString());
    savePathBox_->setText(form.savePath);
    categoryBox_->setText(form.category);
    pausedBox_->setChecked(form.paused);
    // If the checked button did not change, no toggle fired; this call keeps the group's enabled
    // state in step anyway.
    updateEnabled();
}

void PreferencesWindow::showResult(QLabel *label, const QString &text, bool good)
{
    label->setText(text);
    // A failure shows in dark red. A good result clears the style sheet back to the default
    // colour.
    label->setStyleSheet(good ? QString() : QStringLiteral("color: #a40000;"));
}

void PreferencesWindow::showTestResult(const QString &text, bool good)
{
    showResult(testResult_, text, good);
}

void PreferencesWindow::showSaveResult(const QString &text, bool good)
{
    showResult(saveResult_, text, good);
}

void PreferencesWindow::setTesting(bool testing)
{
    // Test is disabled while a test runs, so no second test starts from this window. Turning
    // testing off re-enables the button but leaves the shown result as it is.
    testButton_->setEnabled(!testing);
    if (testing)
        showResult(testResult_, QStringLiteral("Testing\u2026"), true);
}

void PreferencesWindow::updateEnabled()
{
    remoteGroup_->setEnabled(where_->checkedId() == kRemoteId);
}

} // namespace tarnwell::ui
