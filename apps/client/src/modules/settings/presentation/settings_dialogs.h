// The settings' dialogs: the recovery code, adding a device, renewing the key, entering a
// key renewed on another device, removing a
// device, resetting this device or erasing every device, and the PIN prompts. Each opens
// over `context`'s window and answers once through its callback; a dismissed
// confirmation answers as a refusal. Each answers the dialog it opened.
#pragma once

#include <QtCore/qstring.h>

#include <cstdint>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace client::settings {

// "Votre clé de récupération": the code with a copy button; "Fermer".
QDialog* showRecoveryCode(QWidget* context, const QString& code, std::function<void()> closed = {});
// "Ajouter un appareil": the pairing link as a QR code, the recovery code, a warning.
QDialog* showPairing(QWidget* context, const QString& code, const QString& pairingLink,
                     std::function<void()> closed = {});
// true only for "Renouveler".
QDialog* confirmRenewKey(QWidget* context, std::function<void(bool)> answer);
// The new code; only "J’ai noté la clé" closes it (neither Escape nor the scrim).
QDialog* showRenewedKey(QWidget* context, const QString& code, std::function<void()> noted);

// Checks a typed or scanned renewed key: its error text, or none when it reads as a key.
using RenewedKeyCheck = std::function<std::optional<QString>(const QString& input)>;
// Opens the QR-code scanner over the dialog; `scanned` gets its text, or none.
using RenewedKeyScan =
    std::function<void(QWidget* over, std::function<void(std::optional<QString>)> scanned)>;
// "Saisir la clé renouvelée": the key typed or scanned (a pairing link will do); only an
// input that `check` accepts closes it through "Continuer" (or Enter), answering that
// input; "Annuler" or dismissing it answers none.
QDialog* askRenewedKey(QWidget* context, RenewedKeyCheck check, RenewedKeyScan scan,
                       std::function<void(std::optional<QString>)> answer);

// Before a key that nothing proves to be a renewal of this vault (a bare code) is adopted:
// the risk, then "Annuler" or "Utiliser la clé"; true only for the latter.
QDialog* confirmUnprovenKey(QWidget* context, std::function<void(bool)> answer);

enum class DeviceRemoval : std::uint8_t { remove, removeAndRenewKey };
// none when cancelled.
QDialog* confirmRemoveDevice(QWidget* context, const QString& deviceName,
                             std::function<void(std::optional<DeviceRemoval>)> answer);
// The danger button is enabled only while the acknowledgement is ticked. `pending`: local
// changes still wait for a peer's confirmation.
QDialog* confirmResetDevice(QWidget* context, bool pending, std::function<void(bool)> answer);
QDialog* confirmEraseEverywhere(QWidget* context, std::function<void(bool)> answer);

inline const QString kDefaultPinTitle = QStringLiteral("Confirmez votre identité");
inline const QString kDefaultPinBody = QStringLiteral("Saisissez votre code PIN pour continuer.");

// The PIN, or none when cancelled.
QDialog* askPin(QWidget* context, int pinLength, const QString& title, const QString& body,
                std::function<void(std::optional<QString>)> answer);

// How a PIN action failed: its message, and whether it refuses the PIN itself (a wrong
// PIN, a lock-out, a malformed PIN), which keeps the dialog open to try again.
struct PinActionFailure {
  QString message;
  bool refusesPin = false;
};
using PinAction =
    std::function<void(const QString& pin, std::function<void(std::optional<PinActionFailure>)> finished)>;

// How `resetWithPin` ended.
struct PinActionOutcome {
  bool succeeded = false;
  // Another failure: the dialog closed and the message is the caller's to show.
  std::optional<QString> failure;
};

// The PIN dialog that runs `action` with each complete PIN: a refusal keeps it open with
// the message and an empty entry; success or any other failure closes it. It cannot be
// dismissed by a click beside it.
QDialog* resetWithPin(QWidget* context, const QString& body, int pinLength, PinAction action, const QString& title,
                      std::function<void(PinActionOutcome)> done);

}  // namespace client::settings
