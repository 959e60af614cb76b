// The device channel "tallis/device": "name" answers the computer's name (the pretty
// host name of /etc/machine-info, else the host name), or nothing when neither is set.
#pragma once

#include <QtCore/qbytearray.h>
#include <QtCore/qstring.h>

#include <functional>
#include <optional>

#include "client_foundation/platform/method_channels.h"

namespace launcher {

// PRETTY_HOSTNAME of a machine-info file (shell-style assignments, one a line, the last
// one winning); none when absent or empty.
std::optional<QString> prettyHostnameOf(QByteArrayView machineInfo);

// The computer's name: the pretty host name of the file at `machineInfoPath` (read up to
// 64 KiB), else `gethostname`, else none.
std::optional<QString> computerName(const QString& machineInfoPath = QStringLiteral("/etc/machine-info"));

// The channel's handler over a source of the name.
client::MethodHandler deviceChannel(std::function<std::optional<QString>()> name);

// Fills the registry as the launcher does before the application starts: the
// biometric-key plug-in, then the device channel.
void registerLauncherChannels(client::MethodChannels& channels = client::MethodChannels::instance());

}  // namespace launcher
