#pragma once

#include "platform/Database.h"
#include "startup/SettingsFile.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace startup {

// The process-wide values every part of the launcher shares: the one database connection, the text it was
// opened with, the update server and the organisation's name.
struct Connection {
    platform::Database DbConnection;
    QString ConnectionString;
    QString UpdateServerAddress;
    // The settings' 更新公钥, when they hold one: downloads must then be signed (update/ReleaseSignature.h).
    std::optional<QString> 更新公钥;
    // Shown at the bottom left and handed to every module; the label's caption until the settings name one.
    QString 单位名称 = QStringLiteral("编号或昵称");
    // Minutes between the counts behind the pending-work badge; 0: no badge (startup::pendingCountMinutes).
    int 待办刷新间隔 = kDefaultPendingCountMinutes;
};

} // namespace startup
