/*
 * Builds the settings page as a column of cards and runs the flows behind their buttons. State
 * lives in the controllers and monitors: their change signals lead to refresh or
 * refreshSyncNotices, which write it back into the widgets. Two drafts, the device name and the
 * sync switch, stay on the page until saved. Sensitive flows go through a PIN prompt, then a
 * controller call, then a message or a further dialog. Since dialogs and calls answer later, their
 * callbacks hold the page through a QPointer and stop when it is gone.
 */
#include "modules/settings/presentation/settings_page.h"

#include <QtCore/qdatetime.h>
#include <QtGui/qguiapplication.h>
#include <QtWidgets/qboxlayout.h>
#include <QtWidgets/qlabel.h>
#include <QtWidgets/qscrollarea.h>

#include <array>
#include <memory>
#include <utility>

#include "app/appearance/appearance_controller.h"
#include "app/legal/legal_document.h"
#include "app/platform_info.h"
#include "app/session/auto_lock_controller.h"
#include "app/shell/sync_status_label.h"
#include "client_foundation/errors/error_messages.h"
#include "client_foundation/formatting/formats.h"
#include "client_foundation/links/link_opener.h"
#include "client_foundation/security/secure_device_secret_store.h"
#include "client_foundation/security/vault_service.h"
#include "client_foundation/sync/lan_sync.h"
#include "client_foundation/sync/sync_monitor.h"
#include "design_system/actions.h"
#include "design_system/data.h"
#include "design_system/display_zoom.h"
#include "design_system/feedback.h"
#include "design_system/forms.h"
#include "design_system/layout.h"
#include "design_system/plain_text.h"
#include "design_system/selection.h"
#include "design_system/widget_support.h"
#include "l10n/generated/app_localizations.h"
#include "modules/settings/presentation/settings_controller.h"
#include "modules/settings/presentation/settings_dialogs.h"
#include "router/module.h"
#include "router/scoped.h"

namespace client {

using settings::DeviceRemoval;

namespace {

const AppLocalizations& messages() { return AppLocalizations::fr(); }

// Shared by rename and saveSync, the two flows that end on an explicit save button.
const QString kSaved = QStringLiteral("Réglages enregistrés");

// The order here is the order of the drop-down in securityCard. A new preference needs an entry
// here and a case in autoLockSeconds; without the case it would be labelled "Jamais".
constexpr std::array kAutoLockChoices = {
    api::AutoLockPreference::seconds30, api::AutoLockPreference::minutes1,  api::AutoLockPreference::minutes2,
    api::AutoLockPreference::minutes5,  api::AutoLockPreference::minutes10, api::AutoLockPreference::minutes15,
    api::AutoLockPreference::minutes30, api::AutoLockPreference::never};

// No value means that no delay applies. A value outside the enumeration leaves the switch and
// gives the same answer as `never`.
std::optional<int> autoLockSeconds(api::AutoLockPreference preference) {
  switch (preference) {
    case api::AutoLockPreference::seconds30: return 30;
    case api::AutoLockPreference::minutes1: return 60;
    case api::AutoLockPreference::minutes2: return 120;
    case api::AutoLockPreference::minutes5: return 300;
    case api::AutoLockPreference::minutes10: return 600;
    case api::AutoLockPreference::minutes15: return 900;
    case api::AutoLockPreference::minutes30: return 1800;
    case api::AutoLockPreference::never: return std::nullopt;
  }
  return std::nullopt;
}

// The day is that of the device's own time zone, not of UTC: 23:30 UTC on 1 March reads as 2 March
// in Paris, where it is already 00:30.
QString localDate(std::int64_t millis) {
  return AppFormats::of().mediumDate(QDateTime::fromMSecsSinceEpoch(millis).toLocalTime());
}

// The stretch goes on the side away from the alignment, so it pushes the items: before them for
// AlignRight, after them for AlignLeft. With neither flag no stretch is added and the items share
// the whole width.
QWidget* rowOf(QWidget* parent, const std::vector<QWidget*>& items, Qt::Alignment alignment = Qt::AlignRight) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(dp(8));
  if (alignment & Qt::AlignRight) layout->addStretch(1);
  for (QWidget* item : items) layout->addWidget(item);
  if (alignment & Qt::AlignLeft) layout->addStretch(1);
  return row;
}

// Wraps by default, as captions hold whole sentences; a caller that needs a single line turns
// wrapping off again, as syncCard does.
QLabel* caption(const QString& text, QWidget* parent) {
  QLabel* label = themedLabel(text, TextToken::caption, true, parent);
  label->setWordWrap(true);
  return label;
}

QLabel* strongLabel(const QString& text, QWidget* parent) { return themedLabel(text, TextToken::bodyStrong, false, parent); }

// A card's body: rows 12 apart.
std::pair<QWidget*, QVBoxLayout*> cardBody() {
  // Created without a parent: each caller adds its rows and then hands the body to an AppCard, so
  // a new caller must do the same or the widget stays an orphan.
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(12));
  return {body, rows};
}

AppButton* button(const QString& label, AppButtonVariant variant, QWidget* parent) {
  auto* b = new AppButton(label, parent);
  b->setVariant(variant);
  return b;
}

}  // namespace

// The first matching case wins. An online device shows no date. An offline one shows its last
// synchronisation, except the current device and one without such a date, which fall back to the
// last activity. So another device with both dates shows the synchronisation, even when its last
// activity is more recent.
QString deviceSubtitle(const api::LinkedDevice& device) {
  QString line = PlatformInfo::label(QString::fromStdString(device.platform)) + QStringLiteral(" · ");
  if (device.online) return line + QStringLiteral("Connecté");
  if (device.current || !device.last_synced_at) {
    if (device.last_seen_at) line += QStringLiteral("Dernière activité le ") + localDate(*device.last_seen_at);
    return line;
  }
  return line + QStringLiteral("Dernière synchronisation le ") + localDate(*device.last_synced_at);
}

// Whole minutes from 60 seconds up, seconds below: 300 gives 300 / 60 = 5 minutes, while 30 stays
// 30 seconds. The division drops any remainder, so a delay such as 90 seconds would read as 1
// minute; the present choices are all 30 or multiples of 60.
QString autoLockLabel(api::AutoLockPreference preference) {
  const auto seconds = autoLockSeconds(preference);
  if (!seconds) return QStringLiteral("Jamais");
  if (*seconds >= 60) return messages().settingsAutoLockMinutes(static_cast<std::uint64_t>(*seconds / 60));
  return messages().settingsAutoLockSeconds(static_cast<std::uint64_t>(*seconds));
}

// The formatter takes a fraction, so 0.8 stands for 80 %. A value outside the enumeration gives an
// empty label.
QString zoomLabel(api::ZoomPreference zoom) {
  switch (zoom) {
    case api::ZoomPreference::percent80: return AppFormats::of().percent(0.8);
    case api::ZoomPreference::percent90: return AppFormats::of().percent(0.9);
    case api::ZoomPreference::percent100: return AppFormats::of().percent(1.0);
    case api::ZoomPreference::percent110: return AppFormats::of().percent(1.1);
  }
  return {};
}

// ---------------------------------------------------------------- the page

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent),
      controller_(&read<SettingsController>(parent)),
      appearance_(&read<AppearanceController>(parent)),
      autoLock_(&read<AutoLockController>(parent)),
      monitor_(&inject<SyncMonitor>()),
      lanSync_(&inject<LanSync>()),
      links_(&inject<LinkOpener>()),
      secrets_(&inject<DeviceSecretStore>()),
      edition_(inject<api::AppEdition>()) {
  // The order in this body matters: buildContent creates the widgets that the refresh methods
  // write to without checking for null, so it must come before the connections and the two first
  // calls at the end.
  setObjectName(QStringLiteral("settings.page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  spinner_ = new ProgressSpinner(32, this);
  // The spinner and the scroll area share one layout, each with stretch 1. refresh shows one and
  // hides the other, and a hidden widget takes no room in a box layout, so the visible one fills
  // the page.
  outer->addWidget(spinner_, 1, Qt::AlignCenter);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(buildContent());
  content_ = scroll;
  outer->addWidget(scroll, 1);

  connect(controller_, &Listenable::changed, this, &SettingsPage::refresh);
  connect(appearance_, &Listenable::changed, this, &SettingsPage::refresh);
  connect(autoLock_, &AutoLockController::changed, this, &SettingsPage::refresh);
  connect(monitor_, &SyncMonitor::statusChanged, this, &SettingsPage::refreshSyncNotices);
  connect(monitor_, &SyncMonitor::searchingLongChanged, this, &SettingsPage::refreshSyncNotices);
  connect(lanSync_, &LanSync::unavailableChanged, this, &SettingsPage::refreshSyncNotices);
  // The fallback signal exists on this one kind of store. With another kind the cast gives null,
  // nothing is connected, and refresh keeps the file warning hidden.
  if (auto* secure = dynamic_cast<SecureDeviceSecretStore*>(secrets_))
    connect(secure, &SecureDeviceSecretStore::usesFileFallbackChanged, this, &SettingsPage::refresh);
  // Biometrics may have been enrolled or removed while the application was away.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) controller_->refreshBiometricUnlock();
  });
  // Both are needed once by hand, since the signals report later changes and not the state at
  // opening. They cover different widgets: refresh the fields, choices and devices,
  // refreshSyncNotices the status and the notices of the sync card.
  refresh();
  refreshSyncNotices();
}

SettingsPage::~SettingsPage() = default;

// Each card method also fills the member pointers of its widgets, so all of them must have run
// before the first refresh. The braces evaluate the calls from left to right, which is also the
// order on the page. The final stretch keeps the cards at the top of a tall window.
QWidget* SettingsPage::buildContent() {
  auto* page = new QWidget;
  auto* centre = new QHBoxLayout(page);
  centre->setContentsMargins(dp(24), dp(24), dp(24), dp(32));
  auto* column = new QWidget(page);
  setMaximumLogicalWidth(column, 760);
  auto* rows = new CappedColumnLayout(column);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(dp(16));
  rows->addWidget(new PageHeader(QStringLiteral("Réglages"), {}, {}, nullptr, false, column));
  for (QWidget* card : {deviceCard(), appearanceCard(), syncCard(), devicesCard(), securityCard(), resetCard(),
                        aboutCard()})
    rows->addWidget(card);
  rows->addStretch(1);
  centre->addWidget(column, 1, Qt::AlignHCenter | Qt::AlignTop);
  return page;
}

// The field starts empty; initialiseFields puts the stored name in once the controller has loaded.
// Typing changes nothing until "Enregistrer" calls rename.
QWidget* SettingsPage::deviceCard() {
  auto [body, rows] = cardBody();
  deviceName_ = new BoundTextField({}, 1, 1, body);
  deviceName_->setObjectName(QStringLiteral("settings.deviceName"));
  auto* save = button(QStringLiteral("Enregistrer"), AppButtonVariant::secondary, body);
  save->setObjectName(QStringLiteral("settings.rename"));
  connect(save, &AppButton::clicked, this, &SettingsPage::rename);
  auto* field = new QWidget(body);
  auto* line = new QHBoxLayout(field);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(dp(8));
  line->addWidget(deviceName_, 1);
  line->addWidget(save, 0, Qt::AlignTop);
  rows->addWidget(new LabeledField(QStringLiteral("Nom de l’appareil"), field, false, {}, body));
  return new AppCard(body, {QStringLiteral("Cet appareil"), {}, nullptr});
}

QWidget* SettingsPage::appearanceCard() {
  auto [body, rows] = cardBody();
  theme_ = new SegmentedChoice(QStringLiteral("Thème"), body);
  theme_->setObjectName(QStringLiteral("settings.theme"));
  // The options carry the enumeration values as plain integers, and refresh selects with the same
  // cast. Both sides must keep the same type, or the current value would match no segment.
  theme_->setOptions({{QVariant::fromValue(static_cast<int>(api::ThemePreference::light)), QStringLiteral("Clair")},
                      {QVariant::fromValue(static_cast<int>(api::ThemePreference::dark)), QStringLiteral("Sombre")},
                      {QVariant::fromValue(static_cast<int>(api::ThemePreference::system)), QStringLiteral("Système")}});
  connect(theme_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    // An invalid variant stands for no choice and is ignored; cast to an integer it would become 0
    // and pass for a real preference.
    if (value.isValid()) chooseTheme(static_cast<api::ThemePreference>(value.toInt()));
  });
  zoom_ = new SegmentedChoice(QStringLiteral("Zoom"), body);
  zoom_->setObjectName(QStringLiteral("settings.zoom"));
  std::vector<SegmentOption> zooms;
  for (const auto zoom : {api::ZoomPreference::percent80, api::ZoomPreference::percent90,
                          api::ZoomPreference::percent100, api::ZoomPreference::percent110})
    zooms.push_back({QVariant::fromValue(static_cast<int>(zoom)), zoomLabel(zoom)});
  zoom_->setOptions(zooms);
  connect(zoom_, &SegmentedChoice::changed, this, [this](const QVariant& value) {
    if (value.isValid()) chooseZoom(static_cast<api::ZoomPreference>(value.toInt()));
  });
  // Each choice as wide as its segments, at the start of its row.
  for (SegmentedChoice* choice : {theme_, zoom_}) choice->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  rows->addWidget(new LabeledField(QStringLiteral("Thème"), rowOf(body, {theme_}, Qt::AlignLeft), false, {}, body));
  rows->addWidget(new LabeledField(QStringLiteral("Zoom"), rowOf(body, {zoom_}, Qt::AlignLeft), false, {}, body));
  return new AppCard(body, {QStringLiteral("Apparence"), {}, nullptr});
}

QWidget* SettingsPage::syncCard() {
  auto [body, rows] = cardBody();
  // Shown by refreshSyncNotices when the device has been removed from the group. Its button starts
  // the same resetDevice flow as the reset card, with the same confirmation and PIN.
  removedNotice_ = new QWidget(body);
  removedNotice_->setObjectName(QStringLiteral("settings.removedNotice"));
  auto* removedRows = new QVBoxLayout(removedNotice_);
  removedRows->setContentsMargins(0, 0, 0, 0);
  removedRows->setSpacing(dp(8));
  removedRows->addWidget(new InlineNotice(
      QStringLiteral("Cet appareil a été retiré. Pour le synchroniser de nouveau, réinitialisez-le, puis associez-le."),
      NoticeTone::warning, removedNotice_));
  auto* resetAgain = button(QStringLiteral("Réinitialiser…"), AppButtonVariant::secondary, removedNotice_);
  connect(resetAgain, &AppButton::clicked, this, &SettingsPage::resetDevice);
  removedRows->addWidget(rowOf(removedNotice_, {resetAgain}, Qt::AlignLeft));
  rows->addWidget(removedNotice_);
  // Has no text yet: refreshSyncNotices sets its tone and message according to whether the local
  // network can be searched.
  guidance_ = new InlineNotice({}, NoticeTone::info, body);
  rows->addWidget(guidance_);
  // After a long search: the device's key may have been renewed elsewhere, which only
  // entering the renewed key mends.
  renewedElsewhere_ = new QWidget(body);
  renewedElsewhere_->setObjectName(QStringLiteral("settings.renewedElsewhere"));
  auto* enterRenewed = new AppTextButton(messages().settingsEnterRenewedKey(), renewedElsewhere_);
  enterRenewed->setObjectName(QStringLiteral("settings.renewedElsewhere.enter"));
  connect(enterRenewed, &AppTextButton::clicked, this, &SettingsPage::adoptKey);
  auto* renewedText = caption(messages().settingsRenewedElsewhere(), renewedElsewhere_);
  // caption() turns wrapping on. Here it is off so that the label's size hint is its full single
  // line, from which the layout can tell whether the link still fits beside it.
  renewedText->setWordWrap(false);
  // As high as the link, so that both read on one line; the link goes under it when narrow.
  renewedText->setMinimumHeight(enterRenewed->sizeHint().height());
  auto* renewedLine = new WrapLayout(renewedElsewhere_, 8, 4);
  renewedLine->addWidget(renewedText);
  renewedLine->addWidget(enterRenewed);
  rows->addWidget(renewedElsewhere_);
  syncSwitchRow_ = new AppSwitchRow(QStringLiteral("Synchroniser mes appareils"), false, {}, body);
  syncSwitchRow_->setObjectName(QStringLiteral("settings.syncSwitch"));
  // The switch changes the draft alone; nothing is stored until "Enregistrer". The draft has to be
  // kept in syncSwitch_ because refresh writes that member back into the row: without it, any
  // signal arriving before the save would undo the user's click.
  connect(syncSwitchRow_, &AppCheckbox::changed, this, [this](bool on) {
    syncSwitch_ = on;
    syncSwitchRow_->setValue(on);
  });
  rows->addWidget(syncSwitchRow_);
  syncNow_ = button(QStringLiteral("Synchroniser maintenant"), AppButtonVariant::secondary, body);
  syncNow_->setObjectName(QStringLiteral("settings.syncNow"));
  connect(syncNow_, &AppButton::clicked, this, [this] {
    // Success says nothing here, as the status label in the card's header follows the
    // synchronisation through the monitor. A failure of the call itself gets a message.
    controller_->syncNow([self = QPointer<SettingsPage>(this)](api::CallResult<void> done) {
      if (self && !done) self->sayFailure(done.error());
    });
  });
  saveSync_ = button(QStringLiteral("Enregistrer"), AppButtonVariant::primary, body);
  saveSync_->setObjectName(QStringLiteral("settings.saveSync"));
  connect(saveSync_, &AppButton::clicked, this, &SettingsPage::saveSync);
  syncActions_ = rowOf(body, {syncNow_, saveSync_});
  rows->addWidget(syncActions_);

  auto* slot = new QWidget;
  // A fixed width keeps the header from shifting each time the status text changes length.
  slot->setFixedWidth(dp(200));
  auto* slotLayout = new QHBoxLayout(slot);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  syncStatus_ = new SyncStatusLabel(slot);
  slotLayout->addWidget(syncStatus_);
  return new AppCard(body,
                     {QStringLiteral("Synchronisation"),
                      QStringLiteral("Vos appareils se synchronisent directement entre eux lorsque Veldrin est ouvert "
                                     "sur le même réseau. Les données sont chiffrées de bout en bout et ne passent par "
                                     "aucun serveur."),
                      slot});
}

// Holds an empty layout at first. refreshDevices fills it and empties it again whenever the list
// changes, so nothing else should be added to deviceRows_.
QWidget* SettingsPage::devicesCard() {
  auto* body = new QWidget;
  deviceRows_ = new QVBoxLayout(body);
  deviceRows_->setContentsMargins(0, 0, 0, 0);
  deviceRows_->setSpacing(0);
  auto* add = button(QStringLiteral("Ajouter un appareil"), AppButtonVariant::secondary, nullptr);
  add->setObjectName(QStringLiteral("settings.addDevice"));
  connect(add, &AppButton::clicked, this, &SettingsPage::addDevice);
  return new AppCard(body, {QStringLiteral("Appareils associés"), {}, add});
}

QWidget* SettingsPage::securityCard() {
  auto [body, rows] = cardBody();
  autoLockSelect_ = new AppSelect(body);
  autoLockSelect_->setObjectName(QStringLiteral("settings.autoLock"));
  autoLockSelect_->setMinimumWidth(dp(200));
  autoLockSelect_->setMaximumWidth(dp(240));
  std::vector<std::pair<QVariant, QString>> delays;
  for (const auto choice : kAutoLockChoices)
    delays.emplace_back(QVariant::fromValue(static_cast<int>(choice)), autoLockLabel(choice));
  autoLockSelect_->setItems(delays);
  // As with the theme and the zoom, the choice is applied at once, without a save button. The list
  // itself comes from kAutoLockChoices, and the integers match those that refresh selects with.
  connect(autoLockSelect_, &AppSelect::picked, this, [this](const QVariant& value) {
    if (value.isValid()) chooseAutoLock(static_cast<api::AutoLockPreference>(value.toInt()));
  });
  auto* delay = new QWidget(body);
  auto* delayRows = new QVBoxLayout(delay);
  delayRows->setContentsMargins(0, 0, 0, 0);
  delayRows->setSpacing(dp(4));
  delayRows->addWidget(autoLockSelect_, 0, Qt::AlignLeft);
  autoLockCaption_ = caption({}, delay);
  delayRows->addWidget(autoLockCaption_);
  rows->addWidget(new LabeledField(QStringLiteral("Verrouillage automatique"), delay, false, {}, body));

  // A placeholder without text: the label depends on the kind of sensor, so refresh replaces this
  // row when the sensor differs from the one last shown. The object name and the connection set
  // here are repeated there, and a change to one belongs in both.
  biometric_ = new AppSwitchRow({}, false, {}, body);
  biometric_->setObjectName(QStringLiteral("settings.biometric"));
  connect(biometric_, &AppCheckbox::changed, this, &SettingsPage::setBiometric);
  rows->addWidget(biometric_);
  fileWarning_ = new InlineNotice(
      QStringLiteral("Aucun trousseau de clés n’est disponible\u202F: le secret de cet appareil est conservé dans un "
                     "fichier de votre dossier personnel."),
      NoticeTone::warning, body);
  fileWarning_->setObjectName(QStringLiteral("settings.fileFallback"));
  rows->addWidget(fileWarning_);

  auto* show = button(QStringLiteral("Afficher la clé de récupération"), AppButtonVariant::secondary, body);
  show->setObjectName(QStringLiteral("settings.showKey"));
  connect(show, &AppButton::clicked, this, &SettingsPage::showKey);
  auto* renew = button(QStringLiteral("Renouveler la clé de récupération"), AppButtonVariant::secondary, body);
  renew->setObjectName(QStringLiteral("settings.renewKey"));
  // renewKey takes a flag, so the click goes through a lambda that sets it: from this button the
  // confirmation comes first. removeDevice passes false because its own dialog has already asked.
  connect(renew, &AppButton::clicked, this, [this] { renewKey(true); });
  auto* adopt = button(QStringLiteral("Saisir une clé renouvelée"), AppButtonVariant::secondary, body);
  adopt->setObjectName(QStringLiteral("settings.adoptKey"));
  connect(adopt, &AppButton::clicked, this, &SettingsPage::adoptKey);
  auto* pin = button(QStringLiteral("Modifier le code PIN"), AppButtonVariant::secondary, body);
  pin->setObjectName(QStringLiteral("settings.changePin"));
  connect(pin, &AppButton::clicked, this, &SettingsPage::changePin);
  auto* lock = button(QStringLiteral("Verrouiller maintenant"), AppButtonVariant::primary, body);
  lock->setObjectName(QStringLiteral("settings.lock"));
  connect(lock, &AppButton::clicked, this, [this] { controller_->lock(); });
  auto* buttons = new QWidget(body);
  auto* wrap = new WrapLayout(buttons, dp(8), dp(8));
  for (QWidget* b : {static_cast<QWidget*>(show), static_cast<QWidget*>(renew), static_cast<QWidget*>(adopt),
                     static_cast<QWidget*>(pin), static_cast<QWidget*>(lock)})
    wrap->addWidget(b);
  rows->addWidget(buttons);
  return new AppCard(body, {QStringLiteral("Sécurité"), {}, nullptr});
}

QWidget* SettingsPage::resetCard() {
  auto [card, rows] = cardBody();
  // A plain variable for the lambda below to capture: before C++20 a structured binding such as
  // `card` cannot be captured.
  QWidget* body = card;
  // Builds one dangerous action: icon, title with explanation, and a button that runs `flow`. The
  // flow is a member function pointer, so the two rows can share this code and still start
  // different methods.
  const auto resetRow = [this, body](const QString& title, const QString& text, const QString& action, const char* name,
                            void (SettingsPage::*flow)()) {
    auto* row = new QWidget(body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(dp(12));
    line->addWidget(new IconTile(AppIcon::danger, IconTileSize::small, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(dp(2));
    texts->addWidget(strongLabel(title, row));
    texts->addWidget(caption(text, row));
    line->addLayout(texts, 1);
    auto* go = button(action, AppButtonVariant::danger, row);
    go->setObjectName(QString::fromLatin1(name));
    connect(go, &AppButton::clicked, this, flow);
    line->addWidget(go, 0, Qt::AlignVCenter);
    return row;
  };
  rows->addWidget(resetRow(QStringLiteral("Réinitialiser cet appareil"),
                           QStringLiteral("Efface les données, le code PIN et les réglages de cet appareil. Vos autres "
                                          "appareils ne changent pas."),
                           QStringLiteral("Réinitialiser…"), "settings.reset", &SettingsPage::resetDevice));
  // The divider sits inside the same widget as the erase row, so that hiding eraseRow_ in
  // showSyncControls leaves no stray line under the reset row.
  eraseRow_ = new QWidget(body);
  auto* eraseRows = new QVBoxLayout(eraseRow_);
  eraseRows->setContentsMargins(0, 0, 0, 0);
  eraseRows->setSpacing(dp(12));
  eraseRows->addWidget(new AppDivider(false, false, false, eraseRow_));
  eraseRows->addWidget(resetRow(QStringLiteral("Effacer les données de tous les appareils"),
                                QStringLiteral("Efface toutes les données de cet appareil et de vos autres appareils, "
                                               "puis réinitialise cet appareil. Tous vos appareils doivent être "
                                               "ouverts et connectés."),
                                QStringLiteral("Tout effacer…"), "settings.erase", &SettingsPage::eraseEverywhere));
  rows->addWidget(eraseRow_);
  return new AppCard(body, {QStringLiteral("Réinitialisation"), {}, nullptr});
}

QWidget* SettingsPage::aboutCard() {
  auto [body, rows] = cardBody();
  rows->addWidget(themedLabel(QStringLiteral("Veldrin · Version 1.0.0"), TextToken::body, false, body));
  auto* legal = new LegalNotice(
      LegalDocuments::of(edition_),
      [self = QPointer<SettingsPage>(this)](LegalDocument document) {
        if (self) openLegalDocument(self, *self->links_, document);
      },
      {}, false, body);
  legal->setObjectName(QStringLiteral("settings.legal"));
  rows->addWidget(legal);
  return new AppCard(body, {QStringLiteral("À propos"), {}, nullptr});
}

// ---------------------------------------------------------------- showing the state

void SettingsPage::initialiseFields() {
  // Runs its body once, at the first refresh after loading has ended. Later refreshes must not
  // come back here, or they would replace a name being typed and a switch not yet saved with the
  // stored values.
  if (fieldsInitialised_ || controller_->loading()) return;
  const auto& stored = controller_->syncSettings();
  // The page has no field for the relay address. It is kept so that saveSync can hand it back
  // unchanged along with the switch; leaving it empty would save the settings without it.
  relay_ = stored && stored->relay_url ? QString::fromStdString(*stored->relay_url) : QString();
  syncSwitch_ = stored && stored->enabled;
  const api::LinkedDevice* current = controller_->currentDevice();
  deviceName_->setValue(current ? QString::fromStdString(current->name) : QString());
  fieldsInitialised_ = true;
}

void SettingsPage::refresh() {
  // Comes first because the code below shows syncSwitch_, which holds the stored value only once
  // the fields are initialised.
  initialiseFields();
  const bool loading = controller_->loading();
  spinner_->setVisible(loading);
  content_->setVisible(!loading);

  theme_->setValue(static_cast<int>(appearance_->theme()));
  zoom_->setValue(static_cast<int>(appearance_->zoom()));

  // The row shows the draft, while the button below follows the stored setting. With sync stored
  // as off and the switch just turned on, the row reads on but "Synchroniser maintenant" stays
  // disabled until the save succeeds.
  syncSwitchRow_->setValue(syncSwitch_);
  const auto& stored = controller_->syncSettings();
  const bool syncOn = stored && stored->enabled;
  syncNow_->setEnabled(syncOn);
  saveSync_->setBusy(controller_->saving());
  showSyncControls();

  const api::AutoLockPreference delay = autoLock_->preference();
  autoLockSelect_->setValue(static_cast<int>(delay));
  autoLockCaption_->setText(delay == api::AutoLockPreference::never
                                ? QStringLiteral("L’app ne se verrouille pas automatiquement.")
                                : QStringLiteral("L’app se verrouille après la durée d’inactivité choisie."));

  const BiometricUnlock& unlock = controller_->biometricUnlock();
  if (biometricShown_ != unlock.support) {
    // The row's texts follow the sensor's kind and status: a new row for a new sensor.
    biometricShown_ = unlock.support;
    const QString kind = nameOf(unlock.support.kind);
    auto* row = new AppSwitchRow(messages().vaultBiometricUnlock(kind), unlock.enabled,
                                 unlock.support.status == BiometricStatus::notEnrolled
                                     ? messages().settingsBiometricNotEnrolled(kind)
                                     : QStringLiteral("Votre code PIN reste demandé pour les actions sensibles."));
    // The new row takes the old one's name and signal before the old one goes, so that code
    // looking it up by name still finds it.
    row->setObjectName(biometric_->objectName());
    connect(row, &AppCheckbox::changed, this, &SettingsPage::setBiometric);
    // replaceWidget puts the new row in the same place and gives it a parent. It returns the
    // layout item of the old row, which the caller owns and must delete; the old widget itself is
    // not deleted with it.
    delete biometric_->parentWidget()->layout()->replaceWidget(biometric_, row);
    // Deferred rather than immediate, as this refresh may have been reached from one of the row's
    // own signals, and the widget must outlive that call.
    biometric_->deleteLater();
    biometric_ = row;
  }
  // Three cases: an unsupported sensor hides the row, one that is not enrolled shows it greyed out
  // with the text explaining why, and an available one can be switched.
  biometric_->setVisible(unlock.support.status != BiometricStatus::unsupported);
  biometric_->setValue(unlock.enabled);
  biometric_->setEnabled(unlock.support.status == BiometricStatus::available);

  const auto* secure = dynamic_cast<const SecureDeviceSecretStore*>(secrets_);
  fileWarning_->setVisible(secure && secure->usesFileFallback());
  refreshDevices();
}

void SettingsPage::refreshSyncNotices() {
  const auto& status = monitor_->status();
  syncStatus_->setStatus(status);
  // Without a status yet, the phase counts as disabled, so the removal notice, the guidance and
  // the renewed-key line are all hidden.
  const api::SyncPhase phase = status ? status->phase : api::SyncPhase::disabled;
  removedNotice_->setVisible(phase == api::SyncPhase::removed);
  guidance_->setVisible(phase == api::SyncPhase::searching);
  // Stricter than the guidance above: the phase must be searching and the search must have lasted
  // long. A short search shows the guidance alone.
  renewedElsewhere_->setVisible(phase == api::SyncPhase::searching && monitor_->searchingLong());
  // Called here and from refresh, since what it shows depends on both the monitor's phase and the
  // controller's stored settings, and either can change alone.
  showSyncControls();
  // Sets the text even while the guidance is hidden, so it is already right when a search begins.
  // An unusable local network takes precedence, as opening another device would not help then.
  if (lanSync_->unavailable()) {
    guidance_->setTone(NoticeTone::warning);
    guidance_->setMessage(QStringLiteral("Veldrin ne peut pas rechercher vos appareils sur le réseau local. Vérifiez "
                                         "qu’il y est autorisé dans les réglages de cet appareil."));
  } else {
    guidance_->setTone(NoticeTone::info);
    guidance_->setMessage(QStringLiteral("Ouvrez Veldrin sur un autre de vos appareils, connecté au même réseau."));
  }
}

// A device removed from the sync group can only be reset: its switch, its sync buttons and
// erasing the other devices, which it no longer reaches, are gone until then.
void SettingsPage::showSyncControls() {
  const auto& status = monitor_->status();
  const bool removed = status && status->phase == api::SyncPhase::removed;
  const auto& stored = controller_->syncSettings();
  syncSwitchRow_->setVisible(!removed);
  syncActions_->setVisible(!removed);
  // Needs all three: not removed, settings loaded, and sync stored as on. It reads the stored
  // setting and not the draft, so flipping the switch alone does not show or hide the row.
  eraseRow_->setVisible(!removed && stored && stored->enabled);
}

void SettingsPage::refreshDevices() {
  const auto& devices = controller_->devices();
  // refresh runs for many reasons that leave the devices alone, such as a theme change. An equal
  // list keeps its rows, which saves rebuilding them and leaves focus and hover in place.
  if (devicesShown_ == devices) return;
  devicesShown_ = devices;
  // takeAt returns null once the layout is empty, which ends the loop. Deleting an item does not
  // delete its widget, so the two go separately; the widget goes later because the click on its
  // "Retirer" button may still be running.
  while (QLayoutItem* item = deviceRows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  QWidget* card = deviceRows_->parentWidget();
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const api::LinkedDevice& device = devices[i];
    // A divider goes before each row but the first: three devices give three rows and two
    // dividers.
    if (i > 0) deviceRows_->addWidget(new AppDivider(false, false, false, card));
    const QString platform = QString::fromStdString(device.platform);
    // Any other platform, an unknown one included, gets the computer icon.
    const bool handheld = platform == QStringLiteral("ios") || platform == QStringLiteral("android");
    ListRowContent content;
    content.title = QString::fromStdString(device.name);
    content.subtitle = deviceSubtitle(device);
    content.leading = new IconTile(handheld ? AppIcon::phone : AppIcon::computer, IconTileSize::small);
    // This device has a badge instead of "Retirer": it leaves through the reset card, while
    // removal is for the others.
    if (device.current) {
      content.trailing = new AppBadge(QStringLiteral("Cet appareil"), BadgeTone::info);
    } else {
      auto* remove = new AppTextButton(QStringLiteral("Retirer"));
      // Device names are free text, and Qt displays a tooltip that looks like HTML as rich text,
      // hence plainToolTip around the whole string.
      remove->setToolTip(plainToolTip(QStringLiteral("Retirer «\u00A0") + content.title + QStringLiteral("\u00A0»")));
      remove->setObjectName(QStringLiteral("settings.removeDevice"));
      // The device is captured by value: `devices` belongs to the controller and may be replaced
      // before the click, which would leave a reference or an index pointing at the wrong entry.
      connect(remove, &AppTextButton::clicked, this, [this, device] { removeDevice(device); });
      content.trailing = remove;
    }
    auto* row = new ListRow(content, card);
    row->setObjectName(QStringLiteral("settings.device"));
    deviceRows_->addWidget(row);
  }
}

void SettingsPage::say(const QString& message) { AppSnackBar::show(this, message); }

template <class Failure>
void SettingsPage::sayFailure(const Failure& failure) {
  // For a VaultFailure the message is optional, and none means that there is nothing to tell the
  // user. Other failures yield a message directly. The choice has to be made at compile time,
  // since neither branch suits the other's return type.
  if constexpr (std::is_same_v<Failure, VaultFailure>) {
    if (const auto message = errorMessage(failure, messages())) say(*message);
  } else {
    say(errorMessage(failure, messages()));
  }
}

// ---------------------------------------------------------------- flows

void SettingsPage::rename() {
  // The callback checks the page first, as the user may have left it while the call was running.
  // On failure the typed name stays in the field for another try.
  controller_->renameDevice(deviceName_->text(), [self = QPointer<SettingsPage>(this)](api::CallResult<void> done) {
    if (!self) return;
    if (done) return self->say(kSaved);
    self->sayFailure(done.error());
  });
}

void SettingsPage::saveSync() {
  controller_->saveSync(syncSwitch_, relay_, [self = QPointer<SettingsPage>(this)](api::CallResult<void> done) {
    if (!self) return;
    if (!done) return self->sayFailure(done.error());
    // Both drafts are read again from the controller, so the page continues from what is now
    // stored. refresh does not do this, as initialiseFields runs its body once. A failed save
    // returns earlier and keeps the user's draft.
    const auto& stored = self->controller_->syncSettings();
    self->relay_ = stored && stored->relay_url ? QString::fromStdString(*stored->relay_url) : QString();
    self->syncSwitch_ = stored && stored->enabled;
    self->refresh();
    self->say(kSaved);
  });
}

// The common way into sensitive actions. `action` runs only when a PIN was entered and the page
// still exists, so it may use the page directly while it runs. Whatever it starts that answers
// later needs its own QPointer. The PIN is not checked here: the controller call that receives it
// reports a wrong one.
void SettingsPage::withPin(std::function<void(api::SecretText pin)> action) {
  settings::askPin(this, controller_->pinLength(), settings::kDefaultPinTitle, settings::kDefaultPinBody,
                   [self = QPointer<SettingsPage>(this), action = std::move(action)](std::optional<QString> pin) {
                     if (!pin || !self) return;
                     action(takeSecretText(*pin));
                   });
}

void SettingsPage::addDevice() {
  withPin([this](api::SecretText pin) {
    // Two calls each take a PIN by move: one for the recovery code, one for the pairing link. The
    // copy is made before the first move, so the user types it once.
    api::SecretText again = pin;
    controller_->revealRecoveryCode(
        std::move(pin), [self = QPointer<SettingsPage>(this), again = std::move(again)](
                            VaultResult<api::SecretText> code) mutable {
          if (!self) return;
          if (!code) return self->sayFailure(code.error());
          self->controller_->pairingPayload(
              std::move(again),
              [self, code = std::move(*code)](VaultResult<api::SecretText> link) {
                if (!self) return;
                if (!link) return self->sayFailure(link.error());
                settings::showPairing(self, QString::fromUtf8(code.view().data(), static_cast<int>(code.view().size())),
                                      QString::fromUtf8(link->view().data(), static_cast<int>(link->view().size())));
              });
        });
  });
}

// The device is copied into the callback because the list may be rebuilt while the dialog is open.
// Renewal starts after a successful removal, so a failed one leaves the key as it was. The removal
// stands even if the PIN prompt of the renewal is then cancelled.
void SettingsPage::removeDevice(const api::LinkedDevice& device) {
  settings::confirmRemoveDevice(
      this, QString::fromStdString(device.name),
      [self = QPointer<SettingsPage>(this), device](std::optional<DeviceRemoval> removal) {
        if (!removal || !self) return;
        self->controller_->removeDevice(device, [self, removal](api::CallResult<void> removed) {
          if (!self) return;
          if (!removed) return self->sayFailure(removed.error());
          self->say(QStringLiteral("Appareil retiré"));
          if (*removal == DeviceRemoval::removeAndRenewKey) self->renewKey(false);
        });
      });
}

void SettingsPage::showKey() {
  withPin([this](api::SecretText pin) {
    controller_->revealRecoveryCode(std::move(pin),
                                    [self = QPointer<SettingsPage>(this)](VaultResult<api::SecretText> code) {
                                      if (!self) return;
                                      if (!code) return self->sayFailure(code.error());
                                      // The secret's bytes are passed with their length, as a view
                                      // promises no terminating zero.
                                      settings::showRecoveryCode(self, QString::fromUtf8(code->view().data(),
                                                                                        static_cast<int>(code->view().size())));
                                    });
  });
}

void SettingsPage::renewKey(bool confirmFirst) {
  // Kept as a lambda that owns its QPointer, since it runs either at once or later from the
  // confirmation. Both ways then go through the PIN prompt.
  const auto renew = [self = QPointer<SettingsPage>(this)] {
    if (!self) return;
    self->withPin([self](api::SecretText pin) {
      self->controller_->renewRecoveryKey(std::move(pin), [self](VaultResult<api::SecretText> code) {
        if (!self) return;
        if (!code) return self->sayFailure(code.error());
        settings::showRenewedKey(self,
                                 QString::fromUtf8(code->view().data(), static_cast<int>(code->view().size())),
                                 [self] {
                                   if (self) self->controller_->lock();
                                 });
      });
    });
  };
  if (!confirmFirst) return renew();
  settings::confirmRenewKey(this, [renew](bool confirmed) {
    if (confirmed) renew();
  });
}

void SettingsPage::adoptKey() {
  const QPointer<SettingsPage> self(this);
  // Here no value means that the input is accepted, the reverse of renewedKeyOf, whose value is
  // the key. The key read for this check is dropped; the answer below reads it again from the
  // accepted input.
  const auto check = [self](const QString& input) -> std::optional<QString> {
    if (!self) return std::nullopt;
    auto key = self->controller_->renewedKeyOf(input);
    if (key) return std::nullopt;
    return errorMessage(VaultFailure{std::move(key).error(), std::nullopt}, messages());
  };
  const auto scan = [self](QWidget* over, std::function<void(std::optional<QString>)> scanned) {
    if (self) vault::showQrScanner(over, std::move(scanned), self->chooser_);
  };
  settings::askRenewedKey(this, check, scan, [self](std::optional<QString> input) {
    if (!input || !self) return;
    auto key = self->controller_->renewedKeyOf(*input);
    // Comes after the parsing, which needs the text, and before the early return, so this copy is
    // overwritten on both paths.
    input->fill(QChar());
    // The dialog let only a readable key through.
    if (!key) return self->sayFailure(VaultFailure{std::move(key).error(), std::nullopt});
    // Shared so that the callbacks, which std::function may copy, copy a pointer and not the key.
    // The key is moved out in adoptRecoveryKey, so `adopt` can serve once per input; the two paths
    // below each call it a single time.
    auto held = std::make_shared<SettingsController::RenewedKey>(std::move(*key));
    const auto adopt = [self, held](bool unprovenAccepted) {
      if (!self) return;
      self->withPin([self, held, unprovenAccepted](api::SecretText pin) {
        self->controller_->adoptRecoveryKey(std::move(pin), std::move(*held), unprovenAccepted,
                                            [self](VaultResult<void> adopted) {
          if (!self) return;
          if (!adopted) {
            // Here the core's "another vault" means that the key renews none of this
            // device's: nothing is erased, unlike at the gate.
            if (adopted.error().isCore(api::CoreErrorCode::recoveryCodeMismatch))
              return self->say(messages().settingsRenewedKeyRefused());
            return self->sayFailure(adopted.error());
          }
          // As after a renewal: the vault opens again, under the new key, with the PIN.
          self->controller_->lock();
        });
      });
    };
    // A bare code proves nothing: the user weighs the risk first.
    if (held->carriesProofs) return adopt(false);
    settings::confirmUnprovenKey(self, [adopt](bool accepted) {
      if (accepted) adopt(true);
    });
  });
}

void SettingsPage::changePin() {
  // Three prompts in a chain, each opened from the answer of the one before, so cancelling any of
  // them changes nothing. The current PIN is not verified at the first prompt: a wrong one is
  // reported by the controller's changePin, after the new PIN has been typed twice.
  const int length = controller_->pinLength();
  const QPointer<SettingsPage> self(this);
  settings::askPin(this, length, QStringLiteral("Code PIN actuel"), settings::kDefaultPinBody,
                   [self, length](std::optional<QString> current) {
    if (!current || !self) return;
    settings::askPin(self, length, QStringLiteral("Nouveau code PIN"),
                     QStringLiteral("Ce code à 6 chiffres déverrouille l’app sur cet appareil."),
                     [self, length, current](std::optional<QString> next) mutable {
      if (!next || !self) return;
      settings::askPin(self, length, QStringLiteral("Confirmez le nouveau code PIN"), {},
                       [self, current, next](std::optional<QString> confirmation) mutable {
        if (!confirmation || !self) return;
        // Compared before the controller is called. On a mismatch the whole flow ends, and the
        // user starts again from the current PIN.
        if (*confirmation != *next)
          return self->say(QStringLiteral("Les codes PIN ne correspondent pas. Recommencez."));
        confirmation->fill(QLatin1Char('\0'));
        self->controller_->changePin(takeSecretText(*current), takeSecretText(*next), [self](VaultResult<void> done) {
          if (!self) return;
          if (!done) return self->sayFailure(done.error());
          self->say(QStringLiteral("Code PIN modifié"));
        });
      });
    });
  });
}

void SettingsPage::setBiometric(bool on) {
  const QPointer<SettingsPage> self(this);
  // Turning it off needs neither a PIN nor the sensor's prompt, so the call is made at once.
  if (!on) {
    controller_->disableBiometricUnlock([self](VaultResult<void> done) {
      if (self && !done) self->sayFailure(done.error());
    });
    return;
  }
  // Read before the prompts, so that a failure names the sensor that the user tried to enable,
  // even if the controller's state changes meanwhile.
  const BiometricKind kind = controller_->biometricUnlock().support.kind;
  withPin([self, kind](api::SecretText pin) {
    self->controller_->enableBiometricUnlock(std::move(pin), biometricEnablePrompt(), [self, kind](VaultResult<void> done) {
      if (!self || done) return;
      // A failure of the sensor is told apart from one of the vault. A prompt the user cancelled
      // gets no message, any other sensor failure names the sensor, and the rest, such as a wrong
      // PIN, goes through sayFailure.
      if (const BiometricFailure* biometric = done.error().biometric()) {
        if (biometric->reason != BiometricFailureReason::cancelled)
          self->say(messages().settingsBiometricEnableFailed(nameOf(kind)));
        return;
      }
      self->sayFailure(done.error());
    });
  });
}

void SettingsPage::chooseAutoLock(api::AutoLockPreference preference) {
  // Applied at once, and silent on success. The controller's change signal leads back to refresh,
  // which updates the selection and the caption below it.
  autoLock_->select(preference, [self = QPointer<SettingsPage>(this)](api::CallResult<void> done) {
    if (self && !done) self->sayFailure(done.error());
  });
}

void SettingsPage::chooseTheme(api::ThemePreference theme) {
  appearance_->selectTheme(theme, [self = QPointer<SettingsPage>(this)](api::CallResult<void> done) {
    if (self && !done) self->sayFailure(done.error());
  });
}

void SettingsPage::chooseZoom(api::ZoomPreference zoom) {
  appearance_->selectZoom(zoom, [self = QPointer<SettingsPage>(this)](api::CallResult<void> done) {
    if (self && !done) self->sayFailure(done.error());
  });
}

void SettingsPage::resetDevice() {
  const auto& status = monitor_->status();
  // Without a status there are no known pending changes, and the dialog opens without that
  // warning.
  settings::confirmResetDevice(this, status && status->pending_changes, [self = QPointer<SettingsPage>(this)](bool yes) {
    if (yes && self)
      self->reset(QStringLiteral("Saisissez votre code PIN pour réinitialiser cet appareil."), false,
                  QStringLiteral("Confirmez la réinitialisation"));
  });
}

void SettingsPage::eraseEverywhere() {
  // Tested before the confirmation, so the user is not asked to confirm and type a PIN for
  // something that cannot reach every device. The message also tells how to get past a device no
  // longer in use: remove it from the list first.
  if (!controller_->everyOtherDeviceIsConnected()) {
    say(QStringLiteral("Pour effacer les données de tous les appareils, chacun doit être ouvert et connecté. Si un "
                       "appareil n’est plus utilisé, retirez-le d’abord de la liste."));
    return;
  }
  settings::confirmEraseEverywhere(this, [self = QPointer<SettingsPage>(this)](bool yes) {
    if (yes && self)
      self->reset(QStringLiteral("Saisissez votre code PIN pour tout effacer."), true,
                  QStringLiteral("Confirmez l’effacement"));
  });
}

// The shared end of resetDevice and eraseEverywhere, which differ in their texts and in `erase`.
// The dialog may run `action` several times, once for each complete PIN, so the action keeps no
// state between attempts.
void SettingsPage::reset(const QString& body, bool erase, const QString& title) {
  const QPointer<SettingsPage> self(this);
  settings::PinAction action = [self, erase](const QString& typed,
                                             std::function<void(std::optional<settings::PinActionFailure>)> finished) {
    if (!self) return;
    // `typed` is const and belongs to the dialog, so takeSecretText is given a local copy.
    QString copy = typed;
    auto answer = [finished = std::move(finished)](VaultResult<void> done) {
      if (done) return finished(std::nullopt);
      const VaultFailure& failure = done.error();
      // These three errors concern the PIN itself, so the dialog stays open for another try. Any
      // other error closes it and comes back as outcome.failure: a wrong PIN is shown in the
      // dialog, a failed erasure in a message on the page.
      const bool refusesPin = failure.isCore(api::CoreErrorCode::wrongPin) ||
                              failure.isCore(api::CoreErrorCode::lockedOut) ||
                              failure.isCore(api::CoreErrorCode::invalidPinFormat);
      // The dialog needs some text for each failure. Where errorMessage has none, the generic
      // message stands in, unlike in sayFailure, which stays silent in that case.
      finished(settings::PinActionFailure{errorMessage(failure, messages()).value_or(genericErrorMessage(messages())),
                                          refusesPin});
    };
    if (erase)
      self->controller_->eraseEverywhere(takeSecretText(copy), std::move(answer));
    else
      self->controller_->resetDevice(takeSecretText(copy), std::move(answer));
  };
  settings::resetWithPin(this, body, controller_->pinLength(), std::move(action), title,
                         [self](settings::PinActionOutcome outcome) {
                           if (!self) return;
                           // Three endings: a failure has a message to show, a cancelled dialog
                           // has neither message nor success and changes nothing, and a success
                           // goes on to the reloads below.
                           if (outcome.failure) return self->say(*outcome.failure);
                           if (!outcome.succeeded) return;
                           // The reset erased this device's settings: they show their defaults.
                           self->appearance_->reload();
                           self->autoLock_->reload();
                           // Locks last, after both reloads: locking may take this page away, and
                           // the controllers are reached through it.
                           self->controller_->lock();
                         });
}

}  // namespace client
